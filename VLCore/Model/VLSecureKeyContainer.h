// A password-protected key container: a random private key wrapped under a key derived
// from a password, with an optional hint, as one entry of the journal's security file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/security/Bytes.h"

class VLSecureKeyContainer {
  public:
    // nullptr when the payload or salt is empty.
    static std::shared_ptr<VLSecureKeyContainer> initWithPayload(
        pf::Bytes payload, pf::Bytes salt, std::optional<std::string> passwordHint,
        std::optional<pf::Date> lastModDate);

    // Wraps `privateKey` under `password` with a fresh salt. nullptr when the password or
    // key is empty, or when no secure random salt can be had (then `error` says why).
    static std::shared_ptr<VLSecureKeyContainer> initWithPassword(
        const std::string& password, std::optional<std::string> passwordHint,
        pf::ByteView privateKey, pf::Date lastModDate, pf::Error* error = nullptr);
    static std::shared_ptr<VLSecureKeyContainer> initWithPassword(
        const std::string& password, std::optional<std::string> passwordHint,
        pf::ByteView privateKey, pf::Error* error = nullptr);

    // From a container dictionary; nullptr when it is not a dictionary or lacks a
    // non-empty "salt" or "encryptedPayload".
    static std::shared_ptr<VLSecureKeyContainer> initWithPropertyList(const pf::Value& plist);

    // The container dictionary, with each key whose value is present.
    pf::Value propertyList() const;

    // A wrong password is not an error: it yields false / nullopt.
    bool verifyPassword(const std::optional<std::string>& password) const;
    std::optional<pf::Bytes> decryptKeyWithPassword(
        const std::optional<std::string>& password) const;
    // Re-wraps the key under the new password with the same salt; false when the old
    // password does not unwrap it. A missing new password counts as empty.
    bool changePassword(const std::optional<std::string>& oldPassword,
                        const std::optional<std::string>& newPassword,
                        std::optional<std::string> newHint);

    const pf::Bytes& payload() const { return payload_; }
    const pf::Bytes& salt() const { return salt_; }
    const std::optional<std::string>& passwordHint() const { return passwordHint_; }
    const std::optional<pf::Date>& lastModDate() const { return lastModDate_; }

  private:
    VLSecureKeyContainer(pf::Bytes payload, pf::Bytes salt, std::optional<std::string> hint,
                         std::optional<pf::Date> lastModDate);

    pf::Bytes payload_;
    pf::Bytes salt_;
    std::optional<std::string> passwordHint_;
    std::optional<pf::Date> lastModDate_;
};

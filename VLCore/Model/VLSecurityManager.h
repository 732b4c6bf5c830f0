// The journal's security file ("security.plist" in the package): the journal key identifier
// and its password-protected key containers, read from and saved to a file URL.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "VLCore/Model/VLSecureKeyContainer.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/security/Bytes.h"

class VLSecurityManager {
  public:
    using KeyContainers = std::map<std::string, std::shared_ptr<VLSecureKeyContainer>>;

    // 16 bytes from the system's secure source; nullopt (and the error) when it fails.
    static std::optional<pf::Bytes> generateRandomPrivateKey(pf::Error* error = nullptr);

    // A new journal key identifier, no containers.
    VLSecurityManager();

    // nullptr when the file is missing, unreadable, not a property list or has no "keyUUID".
    static std::shared_ptr<VLSecurityManager> initWithSecurityFileURL(const pf::URL& url,
                                                                      pf::Error* error = nullptr);
    // nullptr unless a dictionary with a string "keyUUID"; invalid containers are skipped.
    static std::shared_ptr<VLSecurityManager> initWithPropertyList(const pf::Value& plist);

    // The security file dictionary. Keys and containers this version does not understand are
    // written back as they were read, so another device's data is never dropped.
    pf::Value propertyList() const;

    // Writes the file unless one is there that belongs to another journal key or cannot be
    // read: then nothing is written and the error is VLErrorDomain code 5.
    bool saveToFileURL(const pf::URL& url, pf::Error* error = nullptr) const;

    const std::string& keyUUID() const { return keyUUID_; }
    KeyContainers& keyContainers() { return keyContainers_; }
    const KeyContainers& keyContainers() const { return keyContainers_; }

    std::shared_ptr<VLSecureKeyContainer> masterContainer() const;
    // nullptr removes the container.
    void setMasterContainer(std::shared_ptr<VLSecureKeyContainer> container);

  private:
    explicit VLSecurityManager(std::string keyUUID);

    std::string keyUUID_;
    KeyContainers keyContainers_;
    // What was read but not understood: other top-level keys, and container entries that did
    // not make a valid container.
    pf::Value::Dictionary otherKeys_;
    pf::Value::Dictionary unreadableContainers_;
};

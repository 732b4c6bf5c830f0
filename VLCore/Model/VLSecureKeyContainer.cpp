/*
 * Wraps a private key under a password and recovers it again, for the entries of the security
 * file. wrap() derives an AES key from password and salt, appends the private key's SHA-1 to it
 * and encrypts both; unwrap() runs those steps backwards and accepts the result only if the digest
 * matches. The object holds just the wrapped payload, salt, hint and date, so whatever needs the
 * private key derives the AES key again from a password. The factories all end in
 * initWithPayload(), which refuses an empty payload or salt.
 */
#include "VLCore/Model/VLSecureKeyContainer.h"

#include "VLCore/Model/VLCrypto.h"
#include "platform/security/Digest.h"
#include "platform/security/PBKDF2.h"

// The wrapping below is what security files shared with other devices hold, so it cannot
// change without breaking them: PBKDF2-HMAC-SHA1 with 2000 iterations, AES-128-CBC under an
// all-zero IV, and a SHA-1 check value instead of a MAC.
namespace {

// Applies to newly made containers only; one read from a property list keeps its salt at whatever
// length it has.
constexpr std::size_t kSaltLength = 8;
constexpr unsigned kIterations = 2000;
constexpr std::size_t kDerivedKeyLength = 16;

// These names are the stored format, shared by propertyList() and initWithPropertyList(): renaming
// one makes existing entries lose that value or fail to load.
constexpr const char* kSaltKey = "salt";
constexpr const char* kPayloadKey = "encryptedPayload";
constexpr const char* kHintKey = "passwordHint";
constexpr const char* kLastModDateKey = "lastModDate";

// Erases the bytes it holds when it goes, for derived keys and unwrapped plaintext.
struct SecretBytes {
    pf::Bytes bytes;
    // Runs on each way out of the scope, early returns included, so wrap() and unwrap() need no
    // erasing of their own.
    ~SecretBytes() { pf::secureErase(bytes); }
};

// A missing password derives the same key as an empty one, so a container re-wrapped with nullopt
// opens with "" as well.
std::optional<pf::Bytes> deriveKey(const std::optional<std::string>& password, pf::ByteView salt) {
    return pf::PBKDF2HMACSHA1(pf::bytesOf(password.value_or(std::string())), salt, kIterations,
                              kDerivedKeyLength);
}

std::optional<pf::Bytes> wrap(pf::ByteView privateKey, const std::optional<std::string>& password,
                              pf::ByteView salt) {
    auto derived = deriveKey(password, salt);
    if (!derived) {
        return std::nullopt;
    }
    SecretBytes key{std::move(*derived)};
    SecretBytes plaintext{pf::Bytes(privateKey.begin(), privateKey.end())};
    const auto digest = pf::SHA1(privateKey);
    // The digest goes behind the key, where unwrap() looks for it: a 16-byte key gives 36 bytes of
    // plaintext, 16 of key and 20 of SHA-1.
    plaintext.bytes.insert(plaintext.bytes.end(), digest.begin(), digest.end());
    return VLCrypto::AES128EncryptWithKey(plaintext.bytes, key.bytes);
}

std::optional<pf::Bytes> unwrap(pf::ByteView payload, const std::optional<std::string>& password,
                                pf::ByteView salt) {
    auto derived = deriveKey(password, salt);
    if (!derived) {
        return std::nullopt;
    }
    SecretBytes key{std::move(*derived)};
    auto decrypted = VLCrypto::AES128DecryptWithKey(payload, key.bytes);
    // A failed decryption and a digest mismatch both end in nullopt, so the caller cannot tell a
    // wrong password from a damaged payload.
    if (!decrypted) {
        return std::nullopt;
    }
    SecretBytes plaintext{std::move(*decrypted)};
    // The sizes are unsigned: without this test, 12 bytes minus the 20 of the digest would wrap
    // round to a huge length below.
    if (plaintext.bytes.size() < pf::SHA1DigestLength) {
        return std::nullopt;
    }
    // The views point into `plaintext` and are valid only while it lives.
    const pf::ByteView all(plaintext.bytes);
    const auto privateKey = all.first(all.size() - pf::SHA1DigestLength);
    const auto check = all.last(pf::SHA1DigestLength);
    if (!pf::constantTimeEquals(pf::SHA1(privateKey), check)) {
        return std::nullopt;
    }
    // Returned as a copy because `plaintext` is erased on return; erasing the copy is up to the
    // caller.
    return pf::Bytes(privateKey.begin(), privateKey.end());
}

}  // namespace

VLSecureKeyContainer::VLSecureKeyContainer(pf::Bytes payload, pf::Bytes salt,
                                           std::optional<std::string> hint,
                                           std::optional<pf::Date> lastModDate)
    : payload_(std::move(payload)),
      salt_(std::move(salt)),
      passwordHint_(std::move(hint)),
      lastModDate_(lastModDate) {}

std::shared_ptr<VLSecureKeyContainer> VLSecureKeyContainer::initWithPayload(
    pf::Bytes payload, pf::Bytes salt, std::optional<std::string> passwordHint,
    std::optional<pf::Date> lastModDate) {
    if (payload.empty() || salt.empty()) {
        return nullptr;
    }
    return std::shared_ptr<VLSecureKeyContainer>(new VLSecureKeyContainer(
        std::move(payload), std::move(salt), std::move(passwordHint), lastModDate));
}

std::shared_ptr<VLSecureKeyContainer> VLSecureKeyContainer::initWithPassword(
    const std::string& password, std::optional<std::string> passwordHint, pf::ByteView privateKey,
    pf::Date lastModDate, pf::Error* error) {
    // These refusals leave `error` untouched; only the salt step below receives it.
    if (password.empty() || privateKey.empty()) {
        return nullptr;
    }
    auto salt = VLCrypto::dataWithRandomBytesOfLength(kSaltLength, error);
    if (!salt) {
        return nullptr;
    }
    auto payload = wrap(privateKey, password, *salt);
    if (!payload) {
        return nullptr;
    }
    return initWithPayload(std::move(*payload), std::move(*salt), std::move(passwordHint),
                           lastModDate);
}

std::shared_ptr<VLSecureKeyContainer> VLSecureKeyContainer::initWithPassword(
    const std::string& password, std::optional<std::string> passwordHint, pf::ByteView privateKey,
    pf::Error* error) {
    return initWithPassword(password, std::move(passwordHint), privateKey, pf::Date::now(), error);
}

std::shared_ptr<VLSecureKeyContainer> VLSecureKeyContainer::initWithPropertyList(
    const pf::Value& plist) {
    if (!plist.dictionary()) {
        return nullptr;
    }
    const auto* payload = plist[kPayloadKey].data();
    const auto* salt = plist[kSaltKey].data();
    if (!payload || !salt) {
        return nullptr;
    }
    std::optional<std::string> hint;
    // A hint of another type counts as absent and does not reject the container.
    if (const auto* text = plist[kHintKey].string()) {
        hint = *text;
    }
    return initWithPayload(*payload, *salt, std::move(hint), plist[kLastModDateKey].date());
}

pf::Value VLSecureKeyContainer::propertyList() const {
    pf::Value plist = pf::Value::Dictionary{};
    plist.set(kSaltKey, salt_);
    plist.set(kPayloadKey, payload_);
    // An absent hint or date leaves its key out, so reading the dictionary back gives nullopt
    // again, not an empty value.
    if (passwordHint_) {
        plist.set(kHintKey, *passwordHint_);
    }
    if (lastModDate_) {
        plist.set(kLastModDateKey, *lastModDate_);
    }
    return plist;
}

bool VLSecureKeyContainer::verifyPassword(const std::optional<std::string>& password) const {
    // Refused here because decryptKeyWithPassword() would try a missing password as an empty one.
    if (!password) {
        return false;
    }
    auto key = decryptKeyWithPassword(password);
    if (!key) {
        return false;
    }
    pf::secureErase(*key);
    return true;
}

std::optional<pf::Bytes> VLSecureKeyContainer::decryptKeyWithPassword(
    const std::optional<std::string>& password) const {
    return unwrap(payload_, password, salt_);
}

// The new payload is complete before a member changes, so a failure at either step leaves the
// container as it was. The hint is replaced even by nullopt, which clears the old one.
bool VLSecureKeyContainer::changePassword(const std::optional<std::string>& oldPassword,
                                          const std::optional<std::string>& newPassword,
                                          std::optional<std::string> newHint) {
    auto key = decryptKeyWithPassword(oldPassword);
    if (!key) {
        return false;
    }
    SecretBytes privateKey{std::move(*key)};
    auto payload = wrap(privateKey.bytes, newPassword, salt_);
    if (!payload) {
        return false;
    }
    payload_ = std::move(*payload);
    lastModDate_ = pf::Date::now();
    passwordHint_ = std::move(newHint);
    return true;
}

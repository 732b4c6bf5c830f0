// pf::Keychain: the keychain stand-in. Generic and internet-password items (attributes plus
// secret data) kept in one property-list file that only the user can read (0600 in a 0700
// folder). The file is not encrypted: a key stored beside it would protect nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Value.h"

namespace pf {

using OSStatus = int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecDecode = -26275;

// Dictionary keys and values of queries and items.
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassGenericPassword = "genp";
inline constexpr const char* kSecClassInternetPassword = "inet";
inline constexpr const char* kSecAttrAccount = "acct";
inline constexpr const char* kSecAttrService = "svce";
inline constexpr const char* kSecAttrServer = "srvr";
inline constexpr const char* kSecAttrSecurityDomain = "sdmn";
inline constexpr const char* kSecAttrProtocol = "ptcl";
inline constexpr const char* kSecAttrPort = "port";  // integer
inline constexpr const char* kSecAttrPath = "path";
inline constexpr const char* kSecAttrAuthenticationType = "atyp";
inline constexpr const char* kSecAttrAuthenticationTypeDefault = "dflt";
inline constexpr const char* kSecAttrType = "type";  // integer, a four-character code
inline constexpr const char* kSecAttrLabel = "labl";
inline constexpr const char* kSecAttrAccessible = "pdmn";
inline constexpr const char* kSecAttrAccessibleWhenUnlocked = "ak";
inline constexpr const char* kSecValueData = "v_Data";
inline constexpr const char* kSecValuePersistentRef = "v_PersistentRef";
inline constexpr const char* kSecReturnData = "r_Data";
inline constexpr const char* kSecReturnAttributes = "r_Attributes";
inline constexpr const char* kSecReturnPersistentRef = "r_PersistentRef";
inline constexpr const char* kSecMatchLimit = "m_Limit";
inline constexpr const char* kSecMatchLimitOne = "m_LimitOne";
inline constexpr const char* kSecMatchLimitAll = "m_LimitAll";

// 'oaut' and the like as the integer kSecAttrType holds.
constexpr int64_t fourCharCode(const char (&code)[5]) {
    return (static_cast<int64_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint8_t>(code[1]) << 16) | (static_cast<uint8_t>(code[2]) << 8) |
           static_cast<uint8_t>(code[3]);
}

class Keychain {
  public:
    // The keychain of the current container (Library/Keychains).
    static std::shared_ptr<Keychain> standard();
    explicit Keychain(std::string folder);

    const std::string& filePath() const { return file_; }

    // Items matching every attribute of `query` (class required). By default the first match;
    // kSecMatchLimitAll gives an array. What comes back follows the kSecReturn keys: only
    // data gives the data, anything more a dictionary of attributes with kSecValueData and
    // kSecValuePersistentRef as asked.
    OSStatus copyMatching(const Value::Dictionary& query, Value* result);
    // A new item; errSecDuplicateItem when an item with the same primary key exists.
    OSStatus add(const Value::Dictionary& attributes, Value* result = nullptr);
    // Changes every matching item; the class cannot change.
    OSStatus update(const Value::Dictionary& query, const Value::Dictionary& attributesToUpdate);
    // Deletes every matching item.
    OSStatus remove(const Value::Dictionary& query);

  private:
    OSStatus load();
    OSStatus save(const Value::Array& items);

    const std::string folder_;
    const std::string file_;
    std::mutex mutex_;
    bool loaded_ = false;
    Value::Array items_;
    int64_t nextReference_ = 1;
};

// The platform's calls, on Keychain::standard().
OSStatus SecItemCopyMatching(const Value::Dictionary& query, Value* result);
OSStatus SecItemAdd(const Value::Dictionary& attributes, Value* result);
OSStatus SecItemUpdate(const Value::Dictionary& query, const Value::Dictionary& attributesToUpdate);
OSStatus SecItemDelete(const Value::Dictionary& query);

}  // namespace pf

// The credential store's keychain items: one internet-password item per credential name.
#include <string>

#include "dropbox/Classes/OAuthKit/OAuthKitCredentialConcreteStore.h"
#include "platform/security/Keychain.h"

namespace {

// Stores each credential as its own keychain item, addressed by a query built from the credential
// name, the two hosts and the path. Adding looks the item up first and then updates or inserts it;
// finding and removing start from the same query. Failures that are reported become errors in the
// OAuthKit keychain domain with the status as their code, while a lookup reports any failure
// simply as no value.
bool keychainError(pf::Error* error, pf::OSStatus status, std::string name, std::string reason) {
    return pf::setError(
        error, pf::Error(kOAuthKitKeychainErrorDomain, status, std::move(name), std::move(reason)));
}

// Checked on removal only, whereas the status below is checked on adding as well.
constexpr pf::OSStatus kMemoryFullError = -108;
constexpr pf::OSStatus kNotAvailableError = -25291;

}  // namespace

// Adding, finding and removing all depend on this one dictionary. Changing an attribute, or the
// path after items were stored, leaves the existing items unmatched.
pf::Value::Dictionary OAuthKitCredentialConcreteStore::keychainQuery(
    const std::string& name) const {
    // Every attribute is always present (an empty host for a store without URLs), so the query
    // matches the one item of this name and hosts, and never a wider set.
    return {{pf::kSecClass, pf::kSecClassInternetPassword},
            {pf::kSecAttrSecurityDomain, authenticationURL_ ? authenticationURL_->host() : ""},
            {pf::kSecAttrServer, baseURL_ ? baseURL_->host() : ""},
            {pf::kSecAttrAccount, name},
            {pf::kSecAttrPath, keychainPath_},
            {pf::kSecAttrAuthenticationType, pf::kSecAttrAuthenticationTypeDefault},
            {pf::kSecAttrType, pf::fourCharCode("oaut")}};
}

bool OAuthKitCredentialConcreteStore::addToKeychainUsingName(const std::string& name,
                                                             const std::string& value,
                                                             pf::Error* error) {
    pf::Value::Dictionary query = keychainQuery(name);
    // The new item carries the same attributes it will be searched by, plus the value as raw bytes
    // without a terminating zero.
    pf::Value::Dictionary attributes = query;
    attributes.insert_or_assign(pf::kSecValueData, pf::Value::Data(value.begin(), value.end()));
    pf::OSStatus status;
    if (findValueFromKeychainUsingName(name)) {
        // The class may select an item but is not an attribute SecItemUpdate can change, so it
        // stays in `query` only.
        attributes.erase(pf::kSecClass);
        status = pf::SecItemUpdate(query, attributes);
    } else {
        status = pf::SecItemAdd(attributes, nullptr);
    }
    // Possible when the lookup returned nothing yet the item exists, for instance because it was
    // added in between.
    if (status == pf::errSecDuplicateItem) {
        return keychainError(error, status, "Keychain duplicate item exception",
                             "Item already exists for " + name);
    }
    if (status == kNotAvailableError) {
        return keychainError(error, status, "Keychain Not Available",
                             "Keychain Access Not Currently Available");
    }
    return true;
}

std::optional<std::string> OAuthKitCredentialConcreteStore::findValueFromKeychainUsingName(
    const std::string& name, pf::Value::Dictionary* item) const {
    pf::Value::Dictionary query = keychainQuery(name);
    // One match at most, and with attributes requested the result is a single dictionary, the
    // shape checked below.
    query.insert_or_assign(pf::kSecMatchLimit, pf::kSecMatchLimitOne);
    query.insert_or_assign(pf::kSecReturnData, true);
    query.insert_or_assign(pf::kSecReturnAttributes, true);
    query.insert_or_assign(pf::kSecReturnPersistentRef, true);
    pf::Value result;
    if (pf::SecItemCopyMatching(query, &result) != pf::errSecSuccess || !result.dictionary()) {
        return std::nullopt;
    }
    if (item) {
        *item = *result.dictionary();
    }
    const pf::Value::Data* data = result[pf::kSecValueData].data();
    // An item without data yields "" rather than nullopt, so addToKeychainUsingName still sees it
    // as existing and updates it.
    return data ? std::string(data->begin(), data->end()) : std::string();
}

bool OAuthKitCredentialConcreteStore::removeValueFromKeychainUsingName(const std::string& name,
                                                                       pf::Error* error) {
    pf::OSStatus status = pf::SecItemDelete(keychainQuery(name));
    // An item that was not found takes the default branch and counts as removed.
    // discardOAuthCredentials relies on this for tokens that were never set.
    switch (status) {
        case pf::errSecParam:
            return keychainError(error, status, "Keychain parameter error",
                                 "One or more parameters passed to the function were not valid "
                                 "from " +
                                     name);
        case kMemoryFullError:
            return keychainError(error, status, "Keychain memory error",
                                 "Failed to allocate memory");
        case kNotAvailableError:
            return keychainError(error, status, "Keychain Not Available",
                                 "Keychain Access Not Currently Available");
        default:
            return true;
    }
}

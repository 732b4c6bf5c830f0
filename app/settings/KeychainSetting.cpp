// Settings in the keychain stand-in.
#include "app/settings/KeychainSetting.h"

#include "platform/foundation/Bundle.h"
#include "platform/security/Keychain.h"

// Class, service and account together identify the item. Reading, updating, adding and deleting
// all start from this query, so a change to it would leave items already stored out of reach.
pf::Value::Dictionary KeychainSetting::query() const {
    return {{pf::kSecClass, pf::Value(pf::kSecClassGenericPassword)},
            {pf::kSecAttrService, pf::Value(pf::Bundle::main().bundleIdentifier())},
            {pf::kSecAttrAccount, pf::Value(key_)}};
}

std::optional<pf::Value::Data> KeychainSetting::data() const {
    pf::Value::Data bytes;
    if (lookup(&bytes) != Lookup::Found) {
        return std::nullopt;
    }
    return bytes;
}

// Tells an absent item from one that could not be read, a difference data() drops by returning
// nullopt for both. A null data pointer asks only for the outcome.
KeychainSetting::Lookup KeychainSetting::lookup(pf::Value::Data* data) const {
    pf::Value::Dictionary q = query();
    q[pf::kSecReturnData] = pf::Value(true);
    pf::Value result;
    pf::OSStatus status = pf::SecItemCopyMatching(q, &result);
    if (status == pf::errSecItemNotFound) {
        return Lookup::Missing;
    }
    // Success without data also counts as unreadable, which keeps the copy below from following a
    // null result.
    if (status != pf::errSecSuccess || !result.data()) {
        return Lookup::Unreadable;
    }
    if (data) {
        *data = *result.data();
    }
    return Lookup::Found;
}

// Updates first and adds only when no item exists, so a stored value is replaced in place. The
// accessibility attribute is set only when adding; an update does not pass it.
bool KeychainSetting::setData(const pf::Value::Data& data) {
    pf::OSStatus status = pf::SecItemUpdate(query(), {{pf::kSecValueData, pf::Value(data)}});
    if (status == pf::errSecItemNotFound) {
        pf::Value::Dictionary attributes = query();
        attributes[pf::kSecValueData] = pf::Value(data);
        attributes[pf::kSecAttrAccessible] = pf::Value(pf::kSecAttrAccessibleWhenUnlocked);
        status = pf::SecItemAdd(attributes, nullptr);
    }
    return status == pf::errSecSuccess;
}

bool KeychainSetting::remove() {
    pf::OSStatus status = pf::SecItemDelete(query());
    // An item already absent counts as removed, so calling this twice succeeds.
    return status == pf::errSecSuccess || status == pf::errSecItemNotFound;
}

std::optional<std::string> KeychainSetting::string() const {
    std::optional<pf::Value::Data> bytes = data();
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

bool KeychainSetting::setString(const std::string& text) {
    return setData(pf::Value::Data(text.begin(), text.end()));
}

// The storage-service credential item: a generic password whose data is a binary property list.
#include "dropbox/Classes/DBKeychain.h"

#include <cstdlib>
#include <mutex>

#include "dropbox/Classes/DBClientLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/Keychain.h"

namespace {

// The mutex and the version are function-local statics, so they are built on first use and can
// serve callers that run during static initialization.
std::mutex& versionMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a bare reference: hold versionMutex() for as long as it is used.
std::string& versionSlot() {
    static std::string version = "5.1";
    return version;
}

// Built once, on first use, from the main bundle's identifier.
const pf::Value::Dictionary& baseQuery() {
    static const pf::Value::Dictionary query = {
        {pf::kSecClass, pf::kSecClassGenericPassword},
        {pf::kSecAttrService, pf::Bundle::main().bundleIdentifier() + ".dropbox.auth"}};
    return query;
}

// Tests only the match status and never looks at the data, so an item whose contents cannot be
// decoded still counts as existing.
bool itemExists() {
    pf::Value ignored;
    return pf::SecItemCopyMatching(baseQuery(), &ignored) == pf::errSecSuccess;
}

// Takes the digits before the first dot: "5.1" gives 5. Without a dot the whole text is read, and
// text that does not start with a number gives 0.
int majorVersion(const std::string& version) {
    return std::atoi(version.substr(0, version.find('.')).c_str());
}

}  // namespace

void DBKeychain::setSystemVersion(std::string version) {
    std::lock_guard lock(versionMutex());
    versionSlot() = std::move(version);
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later
// setSystemVersion.
std::string DBKeychain::systemVersion() {
    std::lock_guard lock(versionMutex());
    return versionSlot();
}

std::optional<pf::Value::Dictionary> DBKeychain::credentials() {
    // Works on a copy, since baseQuery() is shared by every keychain call here and must keep
    // matching by class and service alone.
    pf::Value::Dictionary query = baseQuery();
    query.insert_or_assign(pf::kSecMatchLimit, pf::kSecMatchLimitOne);
    query.insert_or_assign(pf::kSecReturnAttributes, true);
    query.insert_or_assign(pf::kSecReturnData, true);
    pf::Value result;
    pf::OSStatus status = pf::SecItemCopyMatching(query, &result);
    if (status != pf::errSecSuccess) {
        // A missing item is the normal state before any user is linked, so it is not logged.
        if (status != pf::errSecItemNotFound) {
            DBClientLogWarning("dropbox client: error reading stored credentials (%d)", status);
        }
        return std::nullopt;
    }
    const pf::Value::Data* data = result[pf::kSecValueData].data();
    if (!data) {
        return std::nullopt;
    }
    std::optional<pf::Value> archive = pf::PropertyList::read(*data);
    if (!archive || !archive->dictionary()) {
        return std::nullopt;
    }
    return *archive->dictionary();
}

// Replaces the stored dictionary as a whole, so callers must pass every entry they want to keep.
// Failures are logged but not reported to the caller.
void DBKeychain::setCredentials(const pf::Value::Dictionary& dictionary) {
    std::optional<pf::Value::Data> archive = pf::PropertyList::writeBinary(pf::Value(dictionary));
    // A dictionary that cannot be written as a property list leaves the existing item untouched.
    if (!archive) {
        DBClientLogWarning("dropbox client: error saving credentials (%d)", pf::errSecParam);
        return;
    }
    pf::Value::Dictionary attributes = baseQuery();
    attributes.insert_or_assign(pf::kSecValueData, std::move(*archive));
    // With the default "5.1" the major version is 5 and the attribute is set; with "3.2" it is
    // left out.
    if (majorVersion(systemVersion()) > 3) {
        attributes.insert_or_assign(pf::kSecAttrAccessible, pf::kSecAttrAccessibleWhenUnlocked);
    }
    pf::OSStatus status;
    // An item that exists but no longer reads is replaced too, not left to fail every add.
    if (itemExists()) {
        // The item class belongs to the query that finds the item and is not an attribute an
        // update can change.
        attributes.erase(pf::kSecClass);
        status = pf::SecItemUpdate(baseQuery(), attributes);
    } else {
        status = pf::SecItemAdd(attributes, nullptr);
    }
    if (status != pf::errSecSuccess) {
        DBClientLogWarning("dropbox client: error saving credentials (%d)", status);
    }
}

void DBKeychain::deleteCredentials() {
    pf::OSStatus status = pf::SecItemDelete(baseQuery());
    if (status != pf::errSecSuccess) {
        DBClientLogWarning("dropbox client: error deleting credentials (%d)", status);
    }
}

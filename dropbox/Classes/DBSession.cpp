// The storage-service session: credentials per user, the shared session and the migrations of
// tokens that older releases kept in the settings or an older keychain format.
#include "dropbox/Classes/DBSession.h"

#include <mutex>

#include "dropbox/Classes/DBKeychain.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr const char* kCredentialVersion = "DBCredentialVersion";
constexpr const char* kUserCredentials = "kDBDropboxUserCredentials";
constexpr const char* kUserId = "kDBDropboxUserId";
constexpr const char* kSavedCredentialsKey = "kDBDropboxSavedCredentialsKey";
constexpr const char* kSavedCredentials = "kDBDropboxSavedCredentials";

// Guards sharedSlot only, not the session it points to.
std::mutex sharedMutex;
std::shared_ptr<DBSession> sharedSlot;

// Callers test the result for null before use, and use it only while the dictionary is alive.
const std::string* stringAt(const pf::Value& dictionary, const char* key) {
    return dictionary[key].string();
}

// Tells whether saved credentials belong to this registration; a dictionary without a consumer key
// counts as foreign.
bool sameKey(const pf::Value& dictionary, const std::string& appKey) {
    const std::string* key = stringAt(dictionary, kOAuthKitCredentialConsumerKey);
    return key && *key == appKey;
}

}  // namespace

DBSession::DBSession(std::string appKey, std::string appSecret, std::string root)
    : baseCredentials_({{kOAuthKitCredentialConsumerKey, std::move(appKey)},
                        {kOAuthKitCredentialConsumerSecret, std::move(appSecret)},
                        {kOAuthKitSignatureMethod, "PLAINTEXT"}}),
      root_(std::move(root)) {
    // The settings go first: what they hold is saved to the keychain in the version 2 form, which
    // migrateKeychain() then reads like any other saved list.
    migrateUserDefaults();
    migrateKeychain();
}

std::shared_ptr<DBSession> DBSession::sharedSession() {
    std::lock_guard lock(sharedMutex);
    return sharedSlot;
}

void DBSession::setSharedSession(std::shared_ptr<DBSession> session) {
    // Declared outside the locked block so that the previous session, if this was its last owner,
    // is destroyed after the mutex is released. A destructor that reached sharedSession() under
    // the lock would deadlock, as std::mutex is not recursive.
    std::shared_ptr<DBSession> old;
    {
        std::lock_guard lock(sharedMutex);
        old = std::exchange(sharedSlot, std::move(session));
    }
}

void DBSession::migrateUserDefaults() {
    auto defaults = pf::UserDefaults::standard();
    const std::string& appKey = baseCredentials_.at(kOAuthKitCredentialConsumerKey);
    // The oldest format holds one token pair without a user id, so it is filed under the
    // placeholder user until a real id arrives.
    if (auto saved = defaults->object(kSavedCredentialsKey)) {
        const std::string* token = stringAt(*saved, kOAuthKitCredentialAccessToken);
        const std::string* secret = stringAt(*saved, kOAuthKitCredentialAccessTokenSecret);
        if (sameKey(*saved, appKey) && token && secret) {
            updateAccessToken(*token, *secret, kDBSessionUnknownUserId);
        }
        // Synchronised at once: the tokens must leave the settings file, not only memory.
        defaults->removeObject(kSavedCredentialsKey);
        defaults->synchronize();
    }
    // The later settings format holds a list of users. setUsers() changes memory only, hence the
    // explicit save before the entry is removed. An entry of another app key is removed without
    // being read.
    if (auto saved = defaults->object(kSavedCredentials)) {
        if (sameKey(*saved, appKey)) {
            setUsers((*saved)[kUserCredentials]);
            saveCredentials();
        }
        defaults->removeObject(kSavedCredentials);
        defaults->synchronize();
    }
}

void DBSession::migrateKeychain() {
    std::optional<pf::Value::Dictionary> stored = DBKeychain::credentials();
    if (!stored) {
        return;
    }
    pf::Value credentials(std::move(*stored));
    // Tokens are bound to the app key they were issued for, so after a change of key the old item
    // is deleted rather than loaded.
    if (!sameKey(credentials, baseCredentials_.at(kOAuthKitCredentialConsumerKey))) {
        DBKeychain::deleteCredentials();
        return;
    }
    // Version 1 has a single token pair and no user id. updateAccessToken() saves it again as
    // version 2, so the next start takes the setUsers() path below.
    if (credentials[kCredentialVersion].integer() == 1) {
        const std::string* token = stringAt(credentials, kOAuthKitCredentialAccessToken);
        const std::string* secret = stringAt(credentials, kOAuthKitCredentialAccessTokenSecret);
        if (token && secret) {
            updateAccessToken(*token, *secret, kDBSessionUnknownUserId);
        }
        return;
    }
    setUsers(credentials[kUserCredentials]);
}

// Loads a saved list into memory. A value that is not an array changes nothing, an entry lacking
// its id, token or secret is skipped, and for a repeated id the last entry wins.
void DBSession::setUsers(const pf::Value& users) {
    const pf::Value::Array* list = users.array();
    if (!list) {
        return;
    }
    for (const pf::Value& user : *list) {
        const std::string* userId = stringAt(user, kUserId);
        const std::string* token = stringAt(user, kOAuthKitCredentialAccessToken);
        const std::string* secret = stringAt(user, kOAuthKitCredentialAccessTokenSecret);
        if (userId && token && secret) {
            setAccessToken(*token, *secret, *userId);
        }
    }
}

void DBSession::updateAccessToken(const std::string& token, const std::string& secret,
                                  const std::string& userId) {
    setAccessToken(token, secret, userId);
    saveCredentials();
}

void DBSession::setAccessToken(const std::string& token, const std::string& secret,
                               const std::string& userId) {
    // Inserts an empty slot for a new user. The reference stays valid when another entry is erased
    // below, because erasing from a std::map leaves the other elements in place.
    std::shared_ptr<Store>& store = credentialStores_[userId];
    if (!store) {
        store = std::make_shared<Store>(baseCredentials_);
        // One keychain label per registration and user, so users never share items.
        store->setKeychainPath(baseCredentials_.at(kOAuthKitCredentialConsumerKey) + "/" + userId);
        // Runs only when a real user's store is first created. With only "unknown" linked, setting
        // tokens for "42" leaves just "42" in the map.
        if (userId != kDBSessionUnknownUserId) {
            if (auto unknown = credentialStores_.find(kDBSessionUnknownUserId);
                unknown != credentialStores_.end()) {
                // Others may still hold this store through a shared_ptr, so its credentials are
                // discarded before the map lets go of it.
                unknown->second->discardOAuthCredentials();
                credentialStores_.erase(unknown);
            }
        }
    }
    store->setAccessToken(token);
    store->setAccessTokenSecret(secret);
}

void DBSession::unlinkAll() {
    // Clearing the map alone would leave working tokens in any store a caller still holds.
    for (auto& [userId, store] : credentialStores_) {
        store->discardOAuthCredentials();
    }
    credentialStores_.clear();
    DBKeychain::deleteCredentials();
}

void DBSession::unlinkUserId(const std::string& userId) {
    if (auto it = credentialStores_.find(userId); it != credentialStores_.end()) {
        it->second->discardOAuthCredentials();
        credentialStores_.erase(it);
    }
    // Saves even when the id was not found. After the last user goes, the keychain keeps a version
    // 2 item with an empty list, whereas unlinkAll() deletes the item.
    saveCredentials();
}

std::shared_ptr<DBSession::Store> DBSession::credentialStoreForUserId(
    const std::optional<std::string>& userId) {
    if (!userId) {
        // Created on first use and then reused, so a request token put there is found again by the
        // next call. It stays outside credentialStores_, so it does not count for isLinked(),
        // userIds() or saveCredentials().
        if (!anonymousStore_) {
            anonymousStore_ = std::make_shared<Store>(baseCredentials_);
        }
        return anonymousStore_;
    }
    auto it = credentialStores_.find(*userId);
    return it == credentialStores_.end() ? nullptr : it->second;
}

// The order is that of the strings, so "10" comes before "9". The placeholder "unknown" is listed
// too while it is linked.
std::vector<std::string> DBSession::userIds() const {
    std::vector<std::string> ids;
    for (const auto& [userId, store] : credentialStores_) {
        ids.push_back(userId);
    }
    return ids;
}

// Writes the whole list from the map, not a change to it; this is how unlinkUserId() drops a user.
// A missing token or secret is written as an empty string. The app key goes along because
// migrateKeychain() checks it on the next start.
void DBSession::saveCredentials() {
    pf::Value::Array users;
    for (const auto& [userId, store] : credentialStores_) {
        users.push_back(pf::Value::Dictionary{
            {kUserId, userId},
            {kOAuthKitCredentialAccessToken, store->accessToken().value_or("")},
            {kOAuthKitCredentialAccessTokenSecret, store->accessTokenSecret().value_or("")}});
    }
    DBKeychain::setCredentials(
        {{kOAuthKitCredentialConsumerKey, baseCredentials_.at(kOAuthKitCredentialConsumerKey)},
         {kCredentialVersion, 2},
         {kUserCredentials, std::move(users)}});
}

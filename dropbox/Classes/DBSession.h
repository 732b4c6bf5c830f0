// DBSession: the application's registration with the storage service and every linked user's
// credential store, kept in the keychain and migrated from older stores at creation.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dropbox/Classes/OAuthKit/OAuthKitCredentialConcreteStore.h"
#include "platform/foundation/Value.h"

class DBSession;

class DBSessionDelegate {
  public:
    virtual ~DBSessionDelegate() = default;
    virtual void sessionDidReceiveAuthorizationFailure(DBSession* session,
                                                       const std::string& userId) = 0;
};

inline constexpr const char* kDBSessionUnknownUserId = "unknown";
inline constexpr const char* kDBRootAppFolder = "sandbox";
inline constexpr const char* kDBRootDropbox = "dropbox";

class DBSession {
  public:
    using Store = OAuthKitCredentialConcreteStore;

    DBSession(std::string appKey, std::string appSecret, std::string root);
    DBSession(const DBSession&) = delete;
    DBSession& operator=(const DBSession&) = delete;

    static std::shared_ptr<DBSession> sharedSession();
    static void setSharedSession(std::shared_ptr<DBSession> session);

    // Sets the user's tokens and saves every user's credentials.
    void updateAccessToken(const std::string& token, const std::string& secret,
                           const std::string& userId);
    // In memory only. A real user replaces the placeholder user "unknown".
    void setAccessToken(const std::string& token, const std::string& secret,
                        const std::string& userId);

    bool isLinked() const { return !credentialStores_.empty(); }
    // Forgets every user and deletes the keychain item.
    void unlinkAll();
    void unlinkUserId(const std::string& userId);

    // The user's store, or nullptr when not linked; nullopt gives the token-less store.
    std::shared_ptr<Store> credentialStoreForUserId(const std::optional<std::string>& userId);
    // Sorted, so "the first user" is the same on every run.
    std::vector<std::string> userIds() const;
    // Writes the version-2 credential dictionary to the keychain.
    void saveCredentials();

    const Store::Credentials& baseCredentials() const { return baseCredentials_; }
    const std::string& root() const { return root_; }
    DBSessionDelegate* delegate() const { return delegate_; }
    void setDelegate(DBSessionDelegate* delegate) { delegate_ = delegate; }

  private:
    void migrateUserDefaults();
    void migrateKeychain();
    void setUsers(const pf::Value& users);

    Store::Credentials baseCredentials_;
    std::map<std::string, std::shared_ptr<Store>> credentialStores_;
    std::shared_ptr<Store> anonymousStore_;
    std::string root_;
    DBSessionDelegate* delegate_ = nullptr;
};

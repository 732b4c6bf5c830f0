// DBSession: the application's registration with the storage service and every linked user's
// credential store, kept in the keychain and migrated from older stores at creation.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dropbox/Classes/OAuthKit/OAuthKitCredentialConcreteStore.h"
#include "platform/foundation/Value.h"

class DBSession;
class DBLinkPresenter;

class DBSessionDelegate {
  public:
    virtual ~DBSessionDelegate() = default;
    virtual void sessionDidReceiveAuthorizationFailure(DBSession* session,
                                                       const std::string& userId) = 0;
};

inline constexpr const char* kDBSessionUnknownUserId = "unknown";
inline constexpr const char* kDBRootAppFolder = "sandbox";
inline constexpr const char* kDBRootDropbox = "dropbox";

class DBSession : public std::enable_shared_from_this<DBSession> {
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

    // Linking (the link flow): the application's URL scheme, "db-" and the app key.
    std::string appScheme() const;
    // Whether the main bundle's URL types register appScheme().
    bool appConformsToScheme() const;
    void linkFromController(DBLinkPresenter* controller) { linkUserId(std::nullopt, controller); }
    // Hands the user to the service's own application when installed, else presents the web
    // login from `controller`. Either request carries a new random "state" for this link.
    void linkUserId(const std::optional<std::string>& userId, DBLinkPresenter* controller);
    // True for any URL of the link protocol, whatever it carried. A "connect" answer links
    // only while a link of this app key is pending, and only when it carries that link's
    // "state" or the marker of its in-app login page: any program can open the scheme.
    bool handleOpenURL(const std::string& url);
    // The in-app login page's answer `url` with the pending link's one-time marker added, so
    // that it links however late the application hands it back; nullopt when no link of this
    // app key is pending. The marker never leaves the process.
    std::optional<std::string> markedLinkAnswer(const std::string& url) const;
    // Whether a link of this app key still waits for its answer.
    bool isLinkPending() const;
    // Ends this app key's pending link (its login page was closed).
    void cancelLink();
    // "a=1&b=x%20y": keys as written, values unescaped.
    static pf::Value::Dictionary parseURLParams(std::string_view query);
    // The hexadecimal tail of the secret's SHA-1, the only trace of the secret that leaves
    // the device.
    static std::string secretDigest(const std::string& appSecret);
    // Forgets every pending link (tests).
    static void resetPendingLinks();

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

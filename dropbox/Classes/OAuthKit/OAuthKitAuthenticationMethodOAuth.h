// OAuthKitAuthenticationMethodOAuth: the three-legged OAuth 1 token flow (request token, user
// authorization in the system browser, access token) and the timed access-token refresh.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dropbox/Classes/OAuthKit/OAuthKitAuthenticationMethod.h"
#include "platform/foundation/NotificationCenter.h"

// User-defaults key of the access token's expiry (seconds since the reference date).
inline constexpr const char* kOAuthKitAutomaticTokenRefreshLastExpiryDate =
    "OAuthKitAutomaticTokenRefreshLastExpiryDate";

// Every message is optional.
class OAuthKitAuthenticationMethodOAuthDelegate {
  public:
    virtual ~OAuthKitAuthenticationMethodOAuthDelegate() = default;
    // Where the provider sends the user after authorizing; "oob" is asked for without one.
    virtual std::optional<pf::URL> callbackURLForCompletedUserAuthorization() {
        return std::nullopt;
    }
    // False keeps the authorization page from opening in the system browser (the delegate
    // shows it itself).
    virtual bool automaticallyRequestAuthenticationFromURL(
        const pf::URL& /*url*/, const std::optional<pf::URL>& /*callbackURL*/) {
        return true;
    }
    // The verifier the provider gave the user (1.0a).
    virtual std::optional<std::string> oauthVerifierForCompletedUserAuthorization() {
        return std::nullopt;
    }
    virtual void authenticationDidFailWithError(const pf::Error&) {}
};

class OAuthKitAuthenticationMethodOAuth : public OAuthKitAuthenticationMethod {
  public:
    // `configuration` must hold the three token URLs; fewer entries stop the process.
    static std::shared_ptr<OAuthKitAuthenticationMethodOAuth> initWithAPI(
        OAuthKitAPI* api, const pf::URL& url, const pf::Value& configuration);
    OAuthKitAuthenticationMethodOAuth(OAuthKitAPI* api, const pf::Value::Dictionary& configuration);
    // Ends the refresh timer and the notifications before anything of this object goes.
    ~OAuthKitAuthenticationMethodOAuth() override;

    const std::optional<pf::URL>& oauthRequestTokenURL() const { return oauthRequestTokenURL_; }
    const std::optional<pf::URL>& oauthAuthorizeTokenURL() const { return oauthAuthorizeTokenURL_; }
    bool oauth10aModeActive() const { return oauth10aModeActive_; }
    OAuthKitAuthenticationMethodOAuthDelegate* delegate() const { return delegate_; }
    // Not owned; clear it before the delegate goes.
    void setDelegate(OAuthKitAuthenticationMethodOAuthDelegate* delegate) { delegate_ = delegate; }

    // No tokens: asks for a request token. A request token: exchanges it for an access token.
    // An access token past its stored expiry: refreshes it.
    void authenticate() override;
    void refreshAccessToken() override;

    void loaderDidFailWithError(OAuthKitAPIRequestLoader& loader, const pf::Error& error) override;

  private:
    void observeTokenNotifications();
    void requestRequestToken();
    void requestAccessToken();
    void requestTokenLoaded(OAuthKitAPIRequestLoader& loader);
    // The answer's authorization URL when it is https on the configured authorization host,
    // else the configured one.
    std::optional<pf::URL> authorizationURL(const pf::Value::Dictionary& answer) const;
    void requestTokenReceived(const pf::Value::Dictionary& answer);
    void requestTokenRejected();
    void accessTokenReceived(const pf::Value::Dictionary& answer);

    std::optional<pf::URL> oauthRequestTokenURL_;
    std::optional<pf::URL> oauthAuthorizeTokenURL_;
    bool oauth10aModeActive_ = false;
    OAuthKitAuthenticationMethodOAuthDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers_;
};

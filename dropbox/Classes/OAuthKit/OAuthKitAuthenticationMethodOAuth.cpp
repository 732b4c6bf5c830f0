// The OAuth 1 token flow: request token, authorization in the system browser, access token,
// and the timed refresh.
#include "dropbox/Classes/OAuthKit/OAuthKitAuthenticationMethodOAuth.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>

#include "dropbox/Classes/OAuthKit/OAuthKitAPI.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Fatal.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {

// Obtains, stores and renews OAuth 1 tokens. Each call of authenticate looks at the stored tokens
// and takes at most one step, so it has to be called again once the user has authorized the
// request token. Token answers arrive as notifications, whose handlers write them to the API's
// credentials; the request-token answer also reaches requestTokenLoaded, which sends the user to
// the authorization page. The expiry date kept in the user defaults links accessTokenReceived,
// which writes it, to authenticate, which compares it with the clock.
std::optional<std::string> stringFor(const pf::Value::Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    if (it == dictionary.end() || !it->second.string()) {
        return std::nullopt;
    }
    return *it->second.string();
}

// A missing key, a value that is no string and text that does not parse all give nullopt, and the
// step that needs the URL is then skipped.
std::optional<pf::URL> urlFor(const pf::Value::Dictionary& dictionary, const char* key) {
    std::optional<std::string> text = stringFor(dictionary, key);
    return text ? pf::URL::parse(*text) : std::nullopt;
}

}  // namespace

std::shared_ptr<OAuthKitAuthenticationMethodOAuth> OAuthKitAuthenticationMethodOAuth::initWithAPI(
    OAuthKitAPI* api, const pf::URL&, const pf::Value& configuration) {
    static const pf::Value::Dictionary kNone;
    const pf::Value::Dictionary* settings = configuration.dictionary();
    auto method =
        std::make_shared<OAuthKitAuthenticationMethodOAuth>(api, settings ? *settings : kNone);
    // The constructor registers nothing, so an object built without this factory would never store
    // a token.
    method->observeTokenNotifications();
    return method;
}

OAuthKitAuthenticationMethodOAuth::OAuthKitAuthenticationMethodOAuth(
    OAuthKitAPI* api, const pf::Value::Dictionary& configuration)
    : OAuthKitAuthenticationMethod(api) {
    // Only the number of entries is checked. A URL that is missing under its own key stays
    // nullopt, and the requests that need it return without sending anything.
    if (configuration.size() < 3) {
        pf::dispatchFatal(
            "OAuthKitAuthenticationMethodOAuth: Incorrect number of oauth authorization methods");
    }
    oauthRequestTokenURL_ = urlFor(configuration, kOAuthKitRequestTokenURL);
    oauthAuthorizeTokenURL_ = urlFor(configuration, kOAuthKitUserAuthorizationURL);
    oauthGetAccessTokenURL_ = urlFor(configuration, kOAuthKitAccessTokenURL);
}

OAuthKitAuthenticationMethodOAuth::~OAuthKitAuthenticationMethodOAuth() {
    // The timer calls the virtual refreshAccessToken, so it has to stop while this class's part
    // still exists; the base destructor runs only after that part is gone.
    if (refreshTimer_) {
        refreshTimer_->invalidate();
    }
    observers_.clear();
}

void OAuthKitAuthenticationMethodOAuth::observeTokenNotifications() {
    // Dropping the observers with this object ends the notifications: none arrives after.
    auto& center = pf::NotificationCenter::defaultCenter();
    // A notification without a dictionary yields an empty one, so the handlers only have to deal
    // with missing keys.
    auto answer = [](const pf::Notification& n) {
        const pf::Value::Dictionary* info = n.userInfo.dictionary();
        return info ? *info : pf::Value::Dictionary();
    };
    observers_.push_back(center.addObserver(
        kOAuthKitNotificationRequestTokenReceived,
        [this, answer](const pf::Notification& n) { requestTokenReceived(answer(n)); }));
    observers_.push_back(
        center.addObserver(kOAuthKitNotificationRequestTokenRejected,
                           [this](const pf::Notification&) { requestTokenRejected(); }));
    observers_.push_back(center.addObserver(
        kOAuthKitNotificationAccessTokenReceived,
        [this, answer](const pf::Notification& n) { accessTokenReceived(answer(n)); }));
}

void OAuthKitAuthenticationMethodOAuth::authenticate() {
    const auto& credentials = oauthAPI_->credentials();
    bool request = credentials->requestToken().has_value();
    bool access = credentials->accessToken().has_value();
    if (!access && !request) {
        requestRequestToken();
    } else if (request && !access) {
        requestAccessToken();
    } else if (access) {
        // The object lookup tells a missing date from a stored one: without a date the token
        // counts as not expiring. With 1000 stored, a refresh goes out at 1001 but not at 1000
        // exactly.
        std::optional<pf::Value> expiry =
            pf::UserDefaults::standard()->object(kOAuthKitAutomaticTokenRefreshLastExpiryDate);
        if (expiry && pf::UserDefaults::standard()->doubleForKey(
                          kOAuthKitAutomaticTokenRefreshLastExpiryDate) < pf::Clock::now()) {
            refreshAccessToken();
        }
    }
}

void OAuthKitAuthenticationMethodOAuth::requestRequestToken() {
    if (!oauthRequestTokenURL_) {
        return;
    }
    std::optional<pf::URL> callback =
        delegate_ ? delegate_->callbackURLForCompletedUserAuthorization() : std::nullopt;
    pf::Value::Dictionary parameters{
        {"oauth_callback", pf::Value(callback ? callback->absoluteString() : "oob")}};
    // The action captures a bare this. That holds because the loader runs an action only after
    // locking its target, and the target is this same object; the two must be passed together.
    oauthAPI_->performMethod(std::nullopt, *oauthRequestTokenURL_, parameters, weak_from_this(),
                             OAuthKitAPIRequestLoader::InternalAction(
                                 [this](OAuthKitAPIRequestLoader& loader, const std::string&) {
                                     requestTokenLoaded(loader);
                                 }));
}

std::optional<pf::URL> OAuthKitAuthenticationMethodOAuth::authorizationURL(
    const pf::Value::Dictionary& answer) const {
    // The answer may name another page, but the user's browser only goes to the provider's
    // own authorization host, over TLS.
    std::optional<pf::URL> offered = urlFor(answer, "xoauth_request_auth_url");
    // The scheme must be https and the host must equal the configured one apart from letter case,
    // so another subdomain falls back to the configured page. With no configured page the result
    // is nullopt and the flow ends in requestTokenLoaded.
    if (offered && oauthAuthorizeTokenURL_ && offered->scheme() == "https" &&
        strcasecmp(offered->host().c_str(), oauthAuthorizeTokenURL_->host().c_str()) == 0) {
        return offered;
    }
    return oauthAuthorizeTokenURL_;
}

// Runs as the loader's action, after interrogate has read the answer, so the parameters are taken
// from the response object and not from the raw bytes.
void OAuthKitAuthenticationMethodOAuth::requestTokenLoaded(OAuthKitAPIRequestLoader& loader) {
    const pf::Value::Dictionary& answer = loader.oauthResponse().oauthParameters;
    std::optional<std::string> token = stringFor(answer, "oauth_token");
    std::optional<pf::URL> url = authorizationURL(answer);
    if (!token || !url) {
        return;
    }
    std::optional<pf::URL> callback;
    // OAuth 1.0a sends the callback with the request-token call, so it joins the authorization URL
    // only in the older mode. The flag is set by requestTokenReceived, which must have run by now
    // for the callback to be left out. In 1.0a mode the delegate below is also given no callback.
    if (!oauth10aModeActive_ && delegate_) {
        callback = delegate_->callbackURLForCompletedUserAuthorization();
    }
    pf::Value::Dictionary parameters{{"oauth_token", pf::Value(*token)}};
    if (callback) {
        parameters.emplace("oauth_callback", pf::Value(callback->absoluteString()));
    }
    pf::URL authorize = urlByAddingParameterDictionary(*url, parameters);
    if (delegate_ && !delegate_->automaticallyRequestAuthenticationFromURL(authorize, callback)) {
        return;
    }
    pf::ui::Application::shared().openURL(authorize.absoluteString());
}

void OAuthKitAuthenticationMethodOAuth::requestAccessToken() {
    if (!oauthGetAccessTokenURL_) {
        return;
    }
    pf::Value::Dictionary parameters;
    // Without a verifier the exchange goes out with no extra parameters, as OAuth 1.0 expects.
    if (std::optional<std::string> verifier =
            delegate_ ? delegate_->oauthVerifierForCompletedUserAuthorization() : std::nullopt) {
        parameters.emplace("oauth_verifier", pf::Value(*verifier));
    }
    // No action is needed, since the tokens come back through accessTokenReceived. The target is
    // still passed so that a failure reaches loaderDidFailWithError.
    oauthAPI_->performMethod(std::nullopt, *oauthGetAccessTokenURL_, parameters, weak_from_this(),
                             std::monostate());
}

void OAuthKitAuthenticationMethodOAuth::refreshAccessToken() {
    if (!oauthGetAccessTokenURL_) {
        return;
    }
    pf::Value::Dictionary parameters;
    if (std::optional<std::string> handle = oauthAPI_->credentials()->sessionHandle()) {
        parameters.emplace("oauth_session_handle", pf::Value(*handle));
    }
    // A loader with an empty target tells nobody of a failure, so unlike the first exchange a
    // failed refresh does not reach the delegate. A good answer still arrives as a notification.
    oauthAPI_->performMethod(std::nullopt, *oauthGetAccessTokenURL_, parameters, {},
                             std::monostate());
}

void OAuthKitAuthenticationMethodOAuth::requestTokenReceived(const pf::Value::Dictionary& answer) {
    // The key's presence alone switches the mode, whatever its value, and the mode stays on for
    // the life of this object.
    if (answer.contains("oauth_callback_confirmed")) {
        oauth10aModeActive_ = true;
    }
    if (std::optional<std::string> token = stringFor(answer, "oauth_token")) {
        oauthAPI_->setCredential(*token, kOAuthKitCredentialRequestToken);
    }
    if (std::optional<std::string> secret = stringFor(answer, "oauth_token_secret")) {
        oauthAPI_->setCredential(*secret, kOAuthKitCredentialRequestTokenSecret);
    }
}

void OAuthKitAuthenticationMethodOAuth::requestTokenRejected() {
    // Token and secret go together, because OAuth 1 signs with both and neither is of use alone.
    oauthAPI_->removeCredentialNamed("oauth_token_request");
    oauthAPI_->removeCredentialNamed("oauth_token_request_secret");
}

// Serves the first access token and refreshed ones alike. A field missing from the answer leaves
// the stored credential as it was, so a session handle survives a refresh that does not repeat it.
void OAuthKitAuthenticationMethodOAuth::accessTokenReceived(const pf::Value::Dictionary& answer) {
    requestTokenRejected();  // the same two names go
    if (std::optional<std::string> token = stringFor(answer, "oauth_token")) {
        oauthAPI_->setCredential(*token, kOAuthKitCredentialAccessToken);
    }
    if (std::optional<std::string> secret = stringFor(answer, "oauth_token_secret")) {
        oauthAPI_->setCredential(*secret, kOAuthKitCredentialAccessTokenSecret);
    }
    if (std::optional<std::string> handle = stringFor(answer, "oauth_session_handle")) {
        oauthAPI_->setCredential(*handle, kOAuthKitCredentialSessionHandle);
    }
    // Set after the tokens are stored, so that code reacting to the state finds them in place.
    oauthAPI_->setAuthenticationState(OAuthKitAPI::kAuthenticated);
    auto defaults = pf::UserDefaults::standard();
    std::optional<std::string> expiresIn = stringFor(answer, "oauth_expires_in");
    // Text that is no number counts as 0 seconds; "inf" or "nan" as no expiry at all.
    double seconds = expiresIn ? std::strtod(expiresIn->c_str(), nullptr) : 0;
    if (!expiresIn || !std::isfinite(seconds)) {
        // A date left from an earlier token would make authenticate refresh one that has no
        // expiry.
        defaults->removeObject(kOAuthKitAutomaticTokenRefreshLastExpiryDate);
        return;
    }
    // With the clock at 1000 and an answer of "3600", the stored date is 4600 and the timer fires
    // every 3600 seconds.
    defaults->setDouble(kOAuthKitAutomaticTokenRefreshLastExpiryDate, pf::Clock::now() + seconds);
    // Zero or a negative number gets no timer, as a repeating one would have no usable interval;
    // the date just stored lets a later authenticate refresh instead.
    if (seconds > 0) {
        startRefreshTimer(seconds);
    }
}

void OAuthKitAuthenticationMethodOAuth::loaderDidFailWithError(OAuthKitAPIRequestLoader&,
                                                               const pf::Error& error) {
    if (delegate_) {
        delegate_->authenticationDidFailWithError(error);
    }
}

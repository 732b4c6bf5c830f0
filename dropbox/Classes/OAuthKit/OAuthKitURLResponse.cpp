// Interrogation of OAuth answers.
#include "dropbox/Classes/OAuthKit/OAuthKitURLResponse.h"

#include "dropbox/Classes/OAuthKit/OAuthKitURLRequestParameter.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Reads an OAuth answer and moves the stored credentials one step on. The text is parsed into
// oauthParameters, the tokens already held are noted, and then either a problem or a token is
// handled. With no token held, the answer's token becomes the request token; with a request token,
// it becomes the access token; with an access token, it replaces that one. Credentials change
// before the matching notification is posted, which carries oauthParameters.
std::string parameter(const pf::Value::Dictionary& parameters, const char* name) {
    auto it = parameters.find(name);
    const std::string* value = it == parameters.end() ? nullptr : it->second.string();
    return value ? *value : std::string();
}

}  // namespace

void OAuthKitURLResponse::interrogate(const std::string& text, int status,
                                      OAuthKitCredentialConcreteStore& credentials) {
    // Needs at least one character after "oauth"; any other text leaves oauthParameters as it was.
    if (text.size() < 6 || !text.starts_with("oauth")) {
        return;
    }
    oauthParameters = OAuthKitURLRequestParameter::parameterDictionaryFromString(text);
    auto post = [this](const char* name) {
        pf::NotificationCenter::defaultCenter().post(name, nullptr, pf::Value(oauthParameters));
    };
    // Both flags are read before anything changes, so the branches below judge the state in which
    // the answer arrived. With both tokens held, no credentials change.
    bool requestToken = credentials.requestToken().has_value();
    bool accessToken = credentials.accessToken().has_value();
    // A 401 goes this way whatever its text says, so a token in it is not stored.
    if (status == 401 || (text.size() > 13 && text.starts_with("oauth_problem"))) {
        if (!oauthParameters.contains("oauth_problem")) {
            return;
        }
        if (parameter(oauthParameters, "oauth_problem") == "token_rejected") {
            if (requestToken && !accessToken) {
                credentials.setRequestToken(std::nullopt);
                credentials.setRequestTokenSecret(std::nullopt);
                post(kOAuthKitNotificationRequestTokenRejected);
            } else if (accessToken && !requestToken) {
                post(kOAuthKitNotificationAccessTokenRejected);
            }
        }
        // Follows a rejection notice too, so a rejected request token gives two posts.
        post(kOAuthKitNotificationErrorHasOccurred);
        return;
    }
    // The prefix also fits "oauth_token_secret", so the exact name is looked up as well.
    if (text.size() <= 11 || !text.starts_with("oauth_token") ||
        !oauthParameters.contains("oauth_token")) {
        return;
    }
    std::string token = parameter(oauthParameters, "oauth_token");
    std::string secret = parameter(oauthParameters, "oauth_token_secret");
    if (!requestToken && !accessToken) {
        credentials.setRequestToken(token);
        credentials.setRequestTokenSecret(secret);
        post(kOAuthKitNotificationRequestTokenReceived);
    } else if (requestToken && !accessToken) {
        credentials.setRequestToken(std::nullopt);
        credentials.setRequestTokenSecret(std::nullopt);
        credentials.setAccessToken(token);
        credentials.setAccessTokenSecret(secret);
        post(kOAuthKitNotificationAccessTokenReceived);
    } else if (accessToken && !requestToken) {
        credentials.setAccessToken(token);
        credentials.setAccessTokenSecret(secret);
        post(kOAuthKitNotificationAccessTokenRefreshed);
    }
}

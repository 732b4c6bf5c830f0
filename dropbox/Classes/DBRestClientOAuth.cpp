// DBRestClient: the older token flow (request token, authorize page, access token).
#include "dropbox/Classes/DBClientLog.h"
#include "dropbox/Classes/DBRestClient.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLEscapingAdditions.h"

namespace {

// An answer that does not carry what the flow needs fails like an answer of the wrong type.
pf::Error unusableTokenAnswer(const DBRequest& request) {
    // The code says JSON although the token answers are form-encoded text; it is the same code a
    // wrongly typed answer gets. Copying the request's userInfo lets the delegate's failure method
    // see which request failed.
    pf::Error error(DBServiceErrorDomain, DBErrorWrongJSONType, "Unusable token answer");
    error.userInfo = request.userInfo();
    return error;
}

}  // namespace

// Splits a form-encoded answer such as "oauth_token=a&oauth_token_secret=b" and writes the values
// through the pointers as it meets them. After false, some outputs may therefore already be set.
// Values are taken as received, without unescaping, and a missing name is no failure here, so
// callers test for empty strings themselves.
bool DBRestClient::parse(const std::string& result, std::string* token, std::string* secret,
                         std::string* userId) {
    size_t start = 0;
    // Start may equal the size, so an empty answer or one ending in '&' still yields an empty last
    // part, which has no '=' and fails the parse.
    while (start <= result.size()) {
        size_t end = result.find('&', start);
        std::string part = result.substr(start, end == std::string::npos ? end : end - start);
        size_t equals = part.find('=');
        // Each part needs exactly one '=': "a" and "a=b=c" both reject the whole answer, while
        // "a=" passes with an empty value.
        if (equals == std::string::npos || part.find('=', equals + 1) != std::string::npos) {
            DBClientLogError("DBRestClient+OSX: error parsing oauth result");
            return false;
        }
        std::string name = part.substr(0, equals);
        std::string value = part.substr(equals + 1);
        if (name == "oauth_token") {
            *token = value;
        } else if (name == "oauth_token_secret") {
            *secret = value;
        } else if (name == "uid" && userId) {
            *userId = value;
        } else {
            // Only logged, so an extra field does not break the flow. A "uid" also lands here when
            // the caller passed no userId.
            DBClientLogError("DBRestClient+Dropbox: unknown parameter received");
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return true;
}

// First step of the flow: it puts the request token and its secret in the credential store, where
// authorizeURL() and loadAccessToken() look for the token.
void DBRestClient::loadRequestToken() {
    auto failure = &DBRestClientDelegate::loadRequestTokenFailedWithError;
    auto request = requestWithHost(endpoints_.api, "/oauth/request_token", {});
    send(
        request, {}, Kind::Plain, "",
        [this, failure](DBRequest& q) {
            std::string token;
            std::string secret;
            // Both values are checked before the store is touched, so a partial answer leaves any
            // earlier request token as it was.
            if (!parse(q.resultString(), &token, &secret, nullptr) || token.empty() ||
                secret.empty()) {
                fail(unusableTokenAnswer(q), failure);
                return;
            }
            auto store = credentialStore();
            store->setRequestToken(token);
            store->setRequestTokenSecret(secret);
            if (delegate_) {
                delegate_->loadedRequestToken(this);
            }
        },
        failure);
}

bool DBRestClient::requestTokenLoaded() const {
    return credentialStore()->requestToken().has_value();
}

std::optional<std::string> DBRestClient::authorizeURL() const {
    std::optional<std::string> token = credentialStore()->requestToken();
    if (!token) {
        DBClientLogError(
            "DBRestClient: You must get a request token before creating the "
            "authorize url");
        return std::nullopt;
    }
    // Both values are escaped, so a '&' or '=' inside the token or the scheme cannot split the
    // query.
    return endpoints_.web +
           "/1/oauth/authorize?oauth_token=" + stringByAddingURIPercentEscapes(*token) +
           "&osx_protocol=" + stringByAddingURIPercentEscapes(session_->appScheme());
}

// Last step: trades the authorized request token for an access token. Without a request token it
// only logs, and the delegate hears nothing.
void DBRestClient::loadAccessToken() {
    if (!requestTokenLoaded()) {
        DBClientLogError(
            "DBRestClient: You must get a request token and authorize it before "
            "getting an access token");
        return;
    }
    auto failure = &DBRestClientDelegate::loadAccessTokenFailedWithError;
    auto request = requestWithHost(endpoints_.api, "/oauth/access_token", {});
    send(
        request, {}, Kind::Plain, "",
        [this, failure](DBRequest& q) {
            auto store = credentialStore();
            // This callback also receives failed requests, since no failure method is handed to
            // send(); that gives it the chance to clear the tokens before reporting the error.
            if (q.error()) {
                // A refusal means this request token will not work, so the flow must start again.
                // Other errors, such as a 500, keep it, and loadAccessToken() can be called again.
                if (q.statusCode() == 401 || q.statusCode() == 403) {
                    store->setRequestToken(std::nullopt);
                    store->setRequestTokenSecret(std::nullopt);
                }
                fail(*q.error(), failure);
                return;
            }
            std::string token;
            std::string secret;
            std::string user;
            if (!parse(q.resultString(), &token, &secret, &user) || token.empty() ||
                secret.empty() || user.empty()) {
                fail(unusableTokenAnswer(q), failure);
                return;
            }
            // The request token has served its purpose once a complete answer is in;
            // requestTokenLoaded() turns false with it.
            store->setRequestToken(std::nullopt);
            store->setRequestTokenSecret(std::nullopt);
            session_->updateAccessToken(token, secret, user);
            // A client already bound to a user keeps that id, even when the answer names another.
            if (!userId_) {
                userId_ = user;
            }
            if (delegate_) {
                delegate_->loadedAccessToken(this);
            }
        },
        nullptr);
}

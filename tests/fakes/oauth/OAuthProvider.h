// A small OAuth 1 provider on the HTTP fixture: request-token, authorization and access-token
// endpoints plus signed resources. Every request's HMAC-SHA1 signature, consumer key, token,
// nonce and verifier are checked; a failed check is answered with an "oauth_problem" and
// recorded. Problems, "oauth_expires_in" and "oauth_session_handle" can be asked for.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/fakes/HttpFixture.h"

namespace vltest {

class OAuthProvider {
  public:
    static constexpr const char* kRequestTokenPath = "/oauth/request_token";
    static constexpr const char* kAuthorizePath = "/oauth/authorize";
    static constexpr const char* kAccessTokenPath = "/oauth/access_token";

    OAuthProvider(std::string consumerKey, std::string consumerSecret,
                  HttpFixture::Mode mode = HttpFixture::Mode::Plain);
    OAuthProvider(const OAuthProvider&) = delete;
    OAuthProvider& operator=(const OAuthProvider&) = delete;

    HttpFixture& fixture() { return fixture_; }
    std::string url(const std::string& path) const { return fixture_.url(path); }

    // The next answer on `path` is "oauth_problem=<problem>" with status 401.
    void failNext(const std::string& path, const std::string& problem);
    // 1.0a: request tokens are answered with "oauth_callback_confirmed" and the access token
    // asks for the verifier.
    void setCallbackConfirmed(bool confirmed);
    // Access-token answers carry "oauth_expires_in" with these seconds.
    void setExpiresIn(std::optional<std::string> seconds);
    // Access-token answers carry "oauth_session_handle", and a refresh with it is accepted.
    void setSessionHandles(bool sessionHandles);
    // Request-token answers offer this "xoauth_request_auth_url".
    void setOfferedAuthorizationURL(std::optional<std::string> url);
    // A resource at `path` answering `body` to requests signed with an access token.
    void addResource(const std::string& path, std::string body,
                     std::string contentType = "text/plain");

    // What went wrong, as "<path>: <problem>", in order.
    std::vector<std::string> rejections() const;
    // Access tokens handed out by a refresh.
    int refreshCount() const;
    std::optional<std::string> currentAccessToken() const;
    // The "oauth_callback" sent with the last request token.
    std::optional<std::string> lastCallback() const;

  private:
    struct Token {
        std::string secret;
        bool authorized = false;
        std::string verifier;
        std::string callback;
    };
    struct Signed {
        std::map<std::string, std::string> parameters;
        std::string token;
        std::string tokenSecret;
    };
    // Checks what every signed request shares; the problem, or "" when it holds.
    std::string checkSignature(const RecordedRequest& request, const Signed& signed_);
    std::optional<Signed> parameters(const RecordedRequest& request) const;
    Answer problem(const RecordedRequest& request, int status, const std::string& problem);
    std::optional<Answer> pendingProblem(const RecordedRequest& request);
    Answer requestToken(const RecordedRequest& request);
    Answer authorize(const RecordedRequest& request);
    Answer accessToken(const RecordedRequest& request);
    Answer refresh(const RecordedRequest& request, Signed& signed_);
    Answer issueAccessToken(const RecordedRequest& request);
    Answer resource(const RecordedRequest& request, const std::string& body,
                    const std::string& contentType);
    std::string next(const char* prefix);

    const std::string consumerKey_;
    const std::string consumerSecret_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> failNext_;
    bool callbackConfirmed_ = false;
    std::optional<std::string> expiresIn_;
    bool sessionHandles_ = false;
    std::optional<std::string> offeredAuthorizationURL_;
    std::map<std::string, Token> requestTokens_;
    std::map<std::string, std::string> accessTokens_;  // token to secret
    std::string sessionHandle_;
    std::set<std::string> nonces_;
    std::vector<std::string> rejections_;
    int refreshCount_ = 0;
    int counter_ = 0;
    std::optional<std::string> currentAccessToken_;
    std::optional<std::string> lastCallback_;
    // Last, so that it stops serving before the state its handlers use goes.
    HttpFixture fixture_;
};

}  // namespace vltest

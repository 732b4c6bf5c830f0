// The fake storage service's older token flow: request tokens, their authorization by the user
// and their exchange for the account's access token.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "tests/fakes/StorageService.h"

namespace vltest {

namespace {

// Acts as both ends of a token exchange. A GET for a request token stores an unauthorized entry in
// requestTokens_, authorizeRequestTokens() marks the entries present, and a GET for the access
// token trades an authorized entry for the account's credentials. signingToken() gives the token
// and secret that belong to a path at that stage. It and tokenFlow() use the shared state without
// locking mutex_, so their caller must hold it.
constexpr std::string_view kRequestTokenPath = "/1/oauth/request_token";
constexpr std::string_view kAccessTokenPath = "/1/oauth/access_token";

// A parameter of the request's query as sent (the tokens handed out need no escapes).
std::string sentParameter(const RecordedRequest& request, std::string_view name) {
    size_t q = request.target.find('?');
    std::string_view query = q == std::string::npos
                                 ? std::string_view()
                                 : std::string_view(request.target).substr(q + 1);
    while (!query.empty()) {
        std::string_view part = query.substr(0, query.find('&'));
        // The '=' test stops a longer name from matching: for "oauth_token", the part
        // "oauth_token_secret=a" has '_' at index 11 and is passed over.
        if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '=') {
            return std::string(part.substr(name.size() + 1));
        }
        // The last part has no '&' after it, so the step is capped: with "a=1" left it removes 3
        // characters, not 4, which would be undefined.
        query.remove_prefix(std::min(query.size(), part.size() + 1));
    }
    return "";
}

Answer textAnswer(int status, std::string body) {
    return Answer{.status = status, .body = std::move(body), .contentType = "text/plain"};
}

}  // namespace

void StorageService::authorizeRequestTokens() {
    std::lock_guard lock(mutex_);
    // Tokens handed out after this call start unauthorized again.
    for (auto& [token, state] : requestTokens_) {
        state.authorized = true;
    }
}

void StorageService::revokeRequestTokens() {
    std::lock_guard lock(mutex_);
    requestTokens_.clear();
}

void StorageService::revokeAccessToken(std::string token, std::string tokenSecret) {
    std::lock_guard lock(mutex_);
    // The old pair must be saved before the next two lines overwrite it.
    revokedToken_ = std::pair(credentials_.token, credentials_.tokenSecret);
    credentials_.token = std::move(token);
    credentials_.tokenSecret = std::move(tokenSecret);
}

size_t StorageService::revokedAnswerCount() const {
    std::lock_guard lock(mutex_);
    return revokedAnswers_;
}

std::optional<std::pair<std::string, std::string>> StorageService::signingToken(
    const std::string& path, const std::string& offeredToken) const {
    if (path == kRequestTokenPath) {
        // No token exists at this step, so the pair is empty; nullopt is kept for a request token
        // that is unknown.
        return std::pair<std::string, std::string>();
    }
    if (path == kAccessTokenPath) {
        auto it = requestTokens_.find(offeredToken);
        if (it == requestTokens_.end()) {
            return std::nullopt;
        }
        return std::pair(offeredToken, it->second.secret);
    }
    return std::pair(credentials_.token, credentials_.tokenSecret);
}

Answer StorageService::tokenFlow(const RecordedRequest& request) {
    if (request.method != "GET") {
        return reject(405, request, "method");
    }
    if (request.path == kRequestTokenPath) {
        char token[32];
        char secret[32];
        unsigned long long n = ++requestTokenCounter_;
        // The longest number has 20 digits, so the secret takes at most 9 + 20 + 1 = 30 of its 32
        // bytes.
        std::snprintf(token, sizeof token, "reqtoken%llu", n);
        std::snprintf(secret, sizeof secret, "reqsecret%llu", n);
        requestTokens_[token] = RequestToken{secret, false};
        return textAnswer(200,
                          std::string("oauth_token_secret=") + secret + "&oauth_token=" + token);
    }
    if (request.path == kAccessTokenPath) {
        auto it = requestTokens_.find(sentParameter(request, "oauth_token"));
        if (it == requestTokens_.end() || !it->second.authorized) {
            return textAnswer(403, "{\"error\": \"Request token has not been authorized\"}");
        }
        // A request token works once: a second exchange finds no entry and gets the 403 above.
        requestTokens_.erase(it);
        return textAnswer(200, "oauth_token_secret=" + credentials_.tokenSecret + "&oauth_token=" +
                                   credentials_.token + "&uid=" + kTokenFlowUserId);
    }
    return reject(404, request, "unknown path");
}

}  // namespace vltest

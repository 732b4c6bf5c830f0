// The fake OAuth 1 provider: token endpoints, signature checks and signed resources.
#include "tests/fakes/oauth/OAuthProvider.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>

#include "tests/fakes/FormFields.h"

namespace vltest {

namespace {

// Plays the provider's side of OAuth 1: a request token is issued, authorize marks it approved and
// gives it a verifier, and accessToken trades it for an access token that signs resource requests.
// Signed endpoints share one path: pendingProblem may answer first, parameters collects the
// fields, the handler fills in the token's secret, and checkSignature recomputes the HMAC. The
// handlers and the test's setters and getters share their state under mutex_. Handlers hold it for
// the whole request, so the private helpers expect it locked and must not lock it again.
std::string escape(std::string_view text) {
    std::string out;
    // The unsigned type matters: a negative char is not valid for isalnum and would print as more
    // than two hex digits. "a b" becomes "a%20b".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for '%', two digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string hmacSHA1Base64(const std::string& key, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
    // SHA-1 gives 20 bytes, which encode to 28 characters plus a terminating zero. A longer digest
    // such as SHA-512 would need 89 and overflow this buffer.
    unsigned char encoded[64];
    int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<char*>(encoded), static_cast<size_t>(n));
}

// A missing field and an empty one look the same to the caller; where the difference matters, the
// map itself has to be asked.
std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

Answer text(int status, std::string body) {
    return Answer{.status = status, .body = std::move(body), .contentType = "text/plain"};
}

}  // namespace

OAuthProvider::OAuthProvider(std::string consumerKey, std::string consumerSecret,
                             HttpFixture::Mode mode)
    : consumerKey_(std::move(consumerKey)),
      consumerSecret_(std::move(consumerSecret)),
      fixture_(mode) {
    // These scripts capture this and run against the members above, which is why fixture_ is
    // initialised after them.
    fixture_.answer(kRequestTokenPath,
                    [this](const RecordedRequest& r) { return requestToken(r); });
    fixture_.answer(kAuthorizePath, [this](const RecordedRequest& r) { return authorize(r); });
    fixture_.answer(kAccessTokenPath, [this](const RecordedRequest& r) { return accessToken(r); });
}

// One problem is kept per path: a second call before the first is served replaces it.
void OAuthProvider::failNext(const std::string& path, const std::string& problem) {
    std::lock_guard lock(mutex_);
    failNext_[path] = problem;
}

void OAuthProvider::setCallbackConfirmed(bool confirmed) {
    std::lock_guard lock(mutex_);
    callbackConfirmed_ = confirmed;
}

void OAuthProvider::setExpiresIn(std::optional<std::string> seconds) {
    std::lock_guard lock(mutex_);
    expiresIn_ = std::move(seconds);
}

void OAuthProvider::setSessionHandles(bool sessionHandles) {
    std::lock_guard lock(mutex_);
    sessionHandles_ = sessionHandles;
}

void OAuthProvider::setOfferedAuthorizationURL(std::optional<std::string> url) {
    std::lock_guard lock(mutex_);
    offeredAuthorizationURL_ = std::move(url);
}

void OAuthProvider::addResource(const std::string& path, std::string body,
                                std::string contentType) {
    // The script owns the body and type, so they live as long as it does; resource borrows them by
    // reference for one request.
    fixture_.answer(path, [this, body = std::move(body), contentType = std::move(contentType)](
                              const RecordedRequest& r) { return resource(r, body, contentType); });
}

std::vector<std::string> OAuthProvider::rejections() const {
    std::lock_guard lock(mutex_);
    return rejections_;
}

int OAuthProvider::refreshCount() const {
    std::lock_guard lock(mutex_);
    return refreshCount_;
}

std::optional<std::string> OAuthProvider::currentAccessToken() const {
    std::lock_guard lock(mutex_);
    return currentAccessToken_;
}

std::optional<std::string> OAuthProvider::lastCallback() const {
    std::lock_guard lock(mutex_);
    return lastCallback_;
}

// One counter serves all prefixes, so no two values share a number. A first full login with
// session handles on gives rt1, rs2, verifier3, at4, as5 and session6.
std::string OAuthProvider::next(const char* prefix) {
    return prefix + std::to_string(++counter_);
}

// Both records and answers the failure. The caller must hold mutex_, since rejections_ is changed
// here.
Answer OAuthProvider::problem(const RecordedRequest& request, int status,
                              const std::string& problem) {
    rejections_.push_back(request.path + ": " + problem);
    return text(status, "oauth_problem=" + problem);
}

std::optional<Answer> OAuthProvider::pendingProblem(const RecordedRequest& request) {
    auto it = failNext_.find(request.path);
    if (it == failNext_.end()) {
        return std::nullopt;
    }
    // Copied before the erase, which destroys the string in the map. Erasing makes the failure a
    // one-time one, and it is not added to rejections_ because the test asked for it.
    std::string asked = it->second;
    failNext_.erase(it);
    return text(401, "oauth_problem=" + asked);
}

// Merges the query with a form body. The token secret is left empty, and the caller has to fill it
// in before checkSignature unless no token exists yet.
std::optional<OAuthProvider::Signed> OAuthProvider::parameters(
    const RecordedRequest& request) const {
    std::optional<std::map<std::string, std::string>> fields =
        parseFormFields(queryOfTarget(request.target));
    // A prefix match, so a content type followed by "; charset=utf-8" still counts as a form.
    if (fields && request.method == "POST" &&
        request.header("Content-Type")
            .value_or("")
            .starts_with("application/x-www-form-urlencoded")) {
        std::optional<std::map<std::string, std::string>> body = parseFormFields(request.body);
        if (!body) {
            return std::nullopt;
        }
        for (auto& [name, value] : *body) {
            // A name already present makes emplace fail, and the whole request is refused: the
            // signature check works on unique names.
            if (!fields->emplace(name, value).second) {
                return std::nullopt;
            }
        }
    }
    if (!fields) {
        return std::nullopt;
    }
    return Signed{*fields, field(*fields, "oauth_token"), ""};
}

std::string OAuthProvider::checkSignature(const RecordedRequest& request, const Signed& signed_) {
    const auto& fields = signed_.parameters;
    if (field(fields, "oauth_consumer_key") != consumerKey_) {
        return "consumer_key_unknown";
    }
    if (field(fields, "oauth_signature_method") != "HMAC-SHA1") {
        return "signature_method_rejected";
    }
    // The version is optional, so it is judged only when sent.
    if (fields.contains("oauth_version") && field(fields, "oauth_version") != "1.0") {
        return "version_rejected";
    }
    if (field(fields, "oauth_timestamp").empty() || field(fields, "oauth_nonce").empty()) {
        return "parameter_absent";
    }
    // The nonce is spent here, before the signature is compared, so a request refused below cannot
    // be repeated with the same nonce.
    if (!nonces_.insert(field(fields, "oauth_nonce")).second) {
        return "nonce_used";
    }
    std::string normalized;
    for (const auto& [name, value] : fields) {  // a map: sorted by name, names unique
        if (name != "oauth_signature") {
            // Values are escaped here and the joined text again below: a=1 and b="x y" give
            // "a=1&b=x%20y", which enters the base string as "a%3D1%26b%3Dx%2520y".
            normalized += (normalized.empty() ? "" : "&") + escape(name) + "=" + escape(value);
        }
    }
    // The query is cut off because its fields are already in the normalized text. The client must
    // have signed the same scheme, host and port that baseURL() gives.
    std::string path = request.target.substr(0, request.target.find('?'));
    std::string base =
        request.method + "&" + escape(fixture_.baseURL() + path) + "&" + escape(normalized);
    // The '&' stays even without a token secret, so a request-token call is signed with the
    // consumer secret followed by '&'.
    std::string key = escape(consumerSecret_) + "&" + escape(signed_.tokenSecret);
    return hmacSHA1Base64(key, base) == field(fields, "oauth_signature") ? "" : "signature_invalid";
}

Answer OAuthProvider::requestToken(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (std::optional<Answer> asked = pendingProblem(request)) {
        return *asked;
    }
    std::optional<Signed> signed_ = parameters(request);
    if (!signed_) {
        return problem(request, 400, "parameter_rejected");
    }
    if (std::string why = checkSignature(request, *signed_); !why.empty()) {
        return problem(request, 401, why);
    }
    // Stored only once the signature holds, so a refused request leaves the earlier callback in
    // place.
    lastCallback_ = field(signed_->parameters, "oauth_callback");
    std::string token = next("rt");
    requestTokens_[token] = Token{next("rs"), false, "", lastCallback_.value_or("")};
    std::string body =
        "oauth_token=" + token + "&oauth_token_secret=" + requestTokens_[token].secret;
    if (callbackConfirmed_) {
        body += "&oauth_callback_confirmed=true";
    }
    if (offeredAuthorizationURL_) {
        // Escaped so that an '&' or '=' within the URL cannot split the form-encoded answer.
        body += "&xoauth_request_auth_url=" + escape(*offeredAuthorizationURL_);
    }
    return text(200, body);
}

// What the user's browser sees: the approval goes through at once, and the browser is sent
// back to the callback with the verifier (or shown it, out of band).
Answer OAuthProvider::authorize(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    std::optional<std::map<std::string, std::string>> fields =
        parseFormFields(queryOfTarget(request.target));
    // An unreadable query is treated like an unknown token. Past the check below, fields is
    // therefore known to hold a value.
    auto it = fields ? requestTokens_.find(field(*fields, "oauth_token")) : requestTokens_.end();
    if (it == requestTokens_.end()) {
        return problem(request, 400, "token_rejected");
    }
    it->second.authorized = true;
    it->second.verifier = next("verifier");
    // With 1.0a the callback was fixed by the signed token request; otherwise it comes from the
    // unsigned authorize URL.
    std::string callback =
        callbackConfirmed_ ? it->second.callback : field(*fields, "oauth_callback");
    if (callback.empty() || callback == "oob") {
        return text(200, "oauth_verifier=" + it->second.verifier);
    }
    std::string location = callback + (callback.find('?') == std::string::npos ? "?" : "&") +
                           "oauth_token=" + it->first + "&oauth_verifier=" + it->second.verifier;
    return Answer{.status = 302, .headers = {{"Location", location}}};
}

Answer OAuthProvider::accessToken(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (std::optional<Answer> asked = pendingProblem(request)) {
        return *asked;
    }
    std::optional<Signed> signed_ = parameters(request);
    if (!signed_) {
        return problem(request, 400, "parameter_rejected");
    }
    // A token that is already an access token means a refresh; anything else must be a request
    // token.
    if (accessTokens_.contains(signed_->token)) {
        return refresh(request, *signed_);
    }
    auto it = requestTokens_.find(signed_->token);
    if (it == requestTokens_.end()) {
        return problem(request, 401, "token_rejected");
    }
    signed_->tokenSecret = it->second.secret;
    if (std::string why = checkSignature(request, *signed_); !why.empty()) {
        return problem(request, 401, why);
    }
    if (!it->second.authorized) {
        return problem(request, 401, "permission_unknown");
    }
    if (callbackConfirmed_ && field(signed_->parameters, "oauth_verifier") != it->second.verifier) {
        return problem(request, 401, "verifier_invalid");
    }
    // A request token works once. The failures above leave it in place, so the client can try
    // again with a new nonce.
    requestTokens_.erase(it);
    return issueAccessToken(request);
}

Answer OAuthProvider::refresh(const RecordedRequest& request, Signed& signed_) {
    // accessToken has already found this token; indexing an unknown one would add it with an empty
    // secret.
    signed_.tokenSecret = accessTokens_[signed_.token];
    if (std::string why = checkSignature(request, signed_); !why.empty()) {
        return problem(request, 401, why);
    }
    // The empty test matters when no handle was ever issued: without it, a request lacking the
    // field would match the empty handle.
    if (!sessionHandles_ || sessionHandle_.empty() ||
        field(signed_.parameters, "oauth_session_handle") != sessionHandle_) {
        return problem(request, 401, "parameter_rejected");
    }
    // The old token stops working as the new one is issued, so a client that keeps using it gets
    // "token_rejected".
    accessTokens_.erase(signed_.token);
    ++refreshCount_;
    return issueAccessToken(request);
}

Answer OAuthProvider::issueAccessToken(const RecordedRequest&) {
    std::string token = next("at");
    std::string secret = next("as");
    accessTokens_[token] = secret;
    currentAccessToken_ = token;
    std::string body = "oauth_token=" + token + "&oauth_token_secret=" + secret;
    if (sessionHandles_) {
        // The handle is made once and then repeated, so it stays valid across refreshes.
        if (sessionHandle_.empty()) {
            sessionHandle_ = next("session");
        }
        body += "&oauth_session_handle=" + sessionHandle_;
    }
    if (expiresIn_) {
        // Only reported to the client: tokens do not expire here by time.
        body += "&oauth_expires_in=" + escape(*expiresIn_);
    }
    return text(200, body);
}

Answer OAuthProvider::resource(const RecordedRequest& request, const std::string& body,
                               const std::string& contentType) {
    std::lock_guard lock(mutex_);
    if (std::optional<Answer> asked = pendingProblem(request)) {
        return *asked;
    }
    std::optional<Signed> signed_ = parameters(request);
    if (!signed_) {
        return problem(request, 400, "parameter_rejected");
    }
    // Request tokens live in another map, so signing a resource request with one is refused.
    auto it = accessTokens_.find(signed_->token);
    if (it == accessTokens_.end()) {
        return problem(request, 401, "token_rejected");
    }
    signed_->tokenSecret = it->second;
    if (std::string why = checkSignature(request, *signed_); !why.empty()) {
        return problem(request, 401, why);
    }
    return Answer{.body = body, .contentType = contentType};
}

}  // namespace vltest

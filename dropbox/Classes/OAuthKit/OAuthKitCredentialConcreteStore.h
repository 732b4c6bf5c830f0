// OAuthKitCredentialConcreteStore: one user's OAuth consumer key, secret and tokens; makes the
// OAuth parameters and the signing key, and mirrors each credential to a keychain item.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dropbox/Classes/OAuthKit/OAuthKitURLRequestParameter.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// Credential names; each is its own value.
inline constexpr const char* kOAuthKitCredentialConsumerKey = "kOAuthKitCredentialConsumerKey";
inline constexpr const char* kOAuthKitCredentialConsumerSecret =
    "kOAuthKitCredentialConsumerSecret";
inline constexpr const char* kOAuthKitCredentialUsername = "kOAuthKitCredentialUsername";
inline constexpr const char* kOAuthKitCredentialPassword = "kOAuthKitCredentialPassword";
inline constexpr const char* kOAuthKitCredentialRequestToken = "kOAuthKitCredentialRequestToken";
inline constexpr const char* kOAuthKitCredentialRequestTokenSecret =
    "kOAuthKitCredentialRequestTokenSecret";
inline constexpr const char* kOAuthKitCredentialAccessToken = "kOAuthKitCredentialAccessToken";
inline constexpr const char* kOAuthKitCredentialAccessTokenSecret =
    "kOAuthKitCredentialAccessTokenSecret";
inline constexpr const char* kOAuthKitCredentialSessionHandle = "kOAuthKitCredentialSessionHandle";
inline constexpr const char* kOAuthKitSignatureMethod = "kOAuthKitSignatureMethod";

// Keychain failures of the credential items: code = the keychain status, description = the
// failure's name, reason = what went wrong.
inline constexpr const char* kOAuthKitKeychainErrorDomain = "OAuthKitKeychainErrorDomain";

class OAuthKitCredentialConcreteStore {
  public:
    using Credentials = std::map<std::string, std::string, std::less<>>;
    using NonceGenerator = std::function<std::string()>;

    explicit OAuthKitCredentialConcreteStore(
        Credentials credentials, std::optional<pf::URL> baseURL = std::nullopt,
        std::optional<pf::URL> authenticationURL = std::nullopt);
    // initWithCredentials:forBaseURL: uses the base URL for both.
    static OAuthKitCredentialConcreteStore withBaseURL(Credentials credentials, pf::URL baseURL);

    const Credentials& store() const { return store_; }
    const std::optional<pf::URL>& baseURL() const { return baseURL_; }
    const std::optional<pf::URL>& authenticationURL() const { return authenticationURL_; }

    std::optional<std::string> consumerKey() const {
        return credentialNamed(kOAuthKitCredentialConsumerKey);
    }
    std::optional<std::string> consumerSecret() const {
        return credentialNamed(kOAuthKitCredentialConsumerSecret);
    }
    std::optional<std::string> username() const {
        return credentialNamed(kOAuthKitCredentialUsername);
    }
    std::optional<std::string> password() const {
        return credentialNamed(kOAuthKitCredentialPassword);
    }
    std::optional<std::string> requestToken() const {
        return credentialNamed(kOAuthKitCredentialRequestToken);
    }
    std::optional<std::string> requestTokenSecret() const {
        return credentialNamed(kOAuthKitCredentialRequestTokenSecret);
    }
    std::optional<std::string> accessToken() const {
        return credentialNamed(kOAuthKitCredentialAccessToken);
    }
    std::optional<std::string> accessTokenSecret() const {
        return credentialNamed(kOAuthKitCredentialAccessTokenSecret);
    }
    std::optional<std::string> sessionHandle() const {
        return credentialNamed(kOAuthKitCredentialSessionHandle);
    }
    std::optional<std::string> signatureMethod() const {
        return credentialNamed(kOAuthKitSignatureMethod);
    }

    // A value stores it and its keychain item; nullopt removes both. False with `error` when
    // the keychain refused (the in-memory value is set all the same).
    bool setRequestToken(std::optional<std::string> v, pf::Error* error = nullptr) {
        return setOrRemove(kOAuthKitCredentialRequestToken, std::move(v), error);
    }
    bool setRequestTokenSecret(std::optional<std::string> v, pf::Error* error = nullptr) {
        return setOrRemove(kOAuthKitCredentialRequestTokenSecret, std::move(v), error);
    }
    bool setAccessToken(std::optional<std::string> v, pf::Error* error = nullptr) {
        return setOrRemove(kOAuthKitCredentialAccessToken, std::move(v), error);
    }
    bool setAccessTokenSecret(std::optional<std::string> v, pf::Error* error = nullptr) {
        return setOrRemove(kOAuthKitCredentialAccessTokenSecret, std::move(v), error);
    }
    bool setSessionHandle(std::optional<std::string> v, pf::Error* error = nullptr) {
        return setOrRemove(kOAuthKitCredentialSessionHandle, std::move(v), error);
    }
    // In memory only.
    void setSignatureMethod(std::string method) {
        store_.insert_or_assign(kOAuthKitSignatureMethod, std::move(method));
    }

    std::optional<std::string> credentialNamed(std::string_view name) const;
    bool setCredential(std::string value, const std::string& name, pf::Error* error = nullptr);
    bool removeCredentialNamed(const std::string& name, pf::Error* error = nullptr);
    // Drops both tokens, both token secrets and the session handle.
    bool discardOAuthCredentials(pf::Error* error = nullptr);

    // Access token secret with an access token, else request token secret with a request
    // token, else "".
    std::string tokenSecret() const;
    // "<escaped consumer secret>&<escaped token secret>".
    std::string signingKey() const;
    // Whole seconds since 1970 on pf::Clock, in decimal.
    std::string timestamp() const { return currentTimestamp(); }
    static std::string currentTimestamp();

    OAuthKitURLRequestParameter oauthConsumerKeyParameter() const;
    std::optional<OAuthKitURLRequestParameter> oauthTokenParameter() const;
    OAuthKitURLRequestParameter oauthSignatureMethodParameter() const;
    OAuthKitURLRequestParameter oauthTimestampParameter() const;
    OAuthKitURLRequestParameter oauthNonceParameter() const;
    OAuthKitURLRequestParameter oauthVersionParameter() const;
    // Consumer key, token (when there is one), signature method, timestamp, nonce, version.
    std::vector<OAuthKitURLRequestParameter> oauthParameters() const;

    // A ready-made version parameter used instead of "oauth_version" = "1.0".
    void setVersionParameter(std::optional<OAuthKitURLRequestParameter> parameter) {
        versionParameter_ = std::move(parameter);
    }
    // The nonce source; a UUID string by default. Tests fix it.
    void setNonceGenerator(NonceGenerator generator) { nonceGenerator_ = std::move(generator); }

    // Names this store's keychain items apart from other stores with the same hosts (the
    // path attribute); "" by default. Set it before the first credential.
    void setKeychainPath(std::string path) { keychainPath_ = std::move(path); }

    // Internet-password items, one per credential name of this store's hosts and path.
    bool addToKeychainUsingName(const std::string& name, const std::string& value,
                                pf::Error* error = nullptr);
    std::optional<std::string> findValueFromKeychainUsingName(
        const std::string& name, pf::Value::Dictionary* item = nullptr) const;
    bool removeValueFromKeychainUsingName(const std::string& name, pf::Error* error = nullptr);

  private:
    bool setOrRemove(const std::string& name, std::optional<std::string> value, pf::Error* error);
    pf::Value::Dictionary keychainQuery(const std::string& name) const;

    Credentials store_;
    std::optional<pf::URL> baseURL_;
    std::optional<pf::URL> authenticationURL_;
    std::optional<OAuthKitURLRequestParameter> versionParameter_;
    NonceGenerator nonceGenerator_;
    std::string keychainPath_;
};

// OAuthKitAPI: a generic OAuth 1 client: owns the credential store, obtains tokens through the
// authentication method its host calls for, and loads signed requests.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dropbox/Classes/OAuthKit/OAuthKitAPIRequestLoader.h"
#include "dropbox/Classes/OAuthKit/OAuthKitAuthenticationMethod.h"
#include "dropbox/Classes/OAuthKit/OAuthKitCredentialConcreteStore.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

class OAuthKitAPI {
  public:
    enum SignatureScheme { kPlaintext = 0, kHMACSHA1 = 1, kRSASHA1 = 2 };
    enum AuthenticationState { kUnauthenticated = 0, kAuthenticated = 2 };
    using Credentials = OAuthKitCredentialConcreteStore::Credentials;
    using Target = std::weak_ptr<OAuthKitAPIRequestLoaderTarget>;
    using Action = OAuthKitAPIRequestLoader::Action;

    // Signs with HMAC-SHA1; `autoStart` authenticates at once.
    OAuthKitAPI(Credentials credentials, pf::URL authenticationURL, pf::URL baseURL,
                bool autoStart);
    OAuthKitAPI(Credentials credentials, pf::URL authenticationURL, pf::URL baseURL)
        : OAuthKitAPI(std::move(credentials), std::move(authenticationURL), std::move(baseURL),
                      true) {}
    // The base URL serves as the authentication URL too.
    OAuthKitAPI(Credentials credentials, const pf::URL& baseURL)
        : OAuthKitAPI(std::move(credentials), baseURL, baseURL, true) {}
    ~OAuthKitAPI();
    OAuthKitAPI(const OAuthKitAPI&) = delete;
    OAuthKitAPI& operator=(const OAuthKitAPI&) = delete;

    const std::shared_ptr<OAuthKitCredentialConcreteStore>& credentials() const {
        return credentials_;
    }
    const pf::URL& baseURL() const { return baseURL_; }
    const pf::URL& authenticationURL() const { return authenticationURL_; }
    const std::shared_ptr<OAuthKitAuthenticationMethod>& authenticationMethod() const {
        return authenticationMethod_;
    }
    int signatureScheme() const { return signatureScheme_; }
    // 0 PLAINTEXT, 2 RSA-SHA1, any other HMAC-SHA1.
    void setSignatureScheme(int scheme);
    int authenticationState() const { return authenticationState_; }
    void setAuthenticationState(int state) { authenticationState_ = state; }

    // Stops the process without a consumer key.
    void authenticate();
    bool isAuthenticated() const { return authenticationState_ == kAuthenticated; }

    // Asynchronous loads; the action runs on the main run loop while the target lives. A
    // method is resolved against the URL; no method is allowed only on a URL with a path or a
    // query (the process stops otherwise).
    void performMethod(const std::optional<std::string>& method, Target target, Action action);
    void performMethod(const std::optional<std::string>& method, const pf::URL& url,
                       const pf::Value::Dictionary& parameters, Target target, Action action);
    void performPOSTMethod(const std::optional<std::string>& method, const pf::URL& url,
                           const pf::Value::Dictionary& parameters, Target target, Action action);
    void performMethod(const std::optional<std::string>& method, const pf::URL& url,
                       const pf::Value::Dictionary& parameters, Target target, Action action,
                       const std::string& httpMethod);
    // An existing request, its query taken as its parameters; nullopt stops the process.
    void performURLRequest(const std::optional<pf::URLRequest>& request, Target target,
                           Action action);

    // Synchronous loads: the answer's bytes; nullopt with `error` when the load failed.
    std::optional<std::string> dataForMethod(const std::string& method, pf::Error* error = nullptr);
    std::optional<std::string> dataForMethod(const std::string& method,
                                             const pf::Value::Dictionary& parameters,
                                             pf::Error* error = nullptr);
    std::optional<std::string> dataForURL(const pf::URL& url,
                                          const std::optional<std::string>& method,
                                          const pf::Value::Dictionary& parameters,
                                          pf::Error* error = nullptr);

    std::optional<std::string> credentialNamed(std::string_view name) const {
        return credentials_->credentialNamed(name);
    }
    bool setCredential(std::string value, const std::string& name, pf::Error* error = nullptr) {
        return credentials_->setCredential(std::move(value), name, error);
    }
    bool removeCredentialNamed(const std::string& name, pf::Error* error = nullptr) {
        return credentials_->removeCredentialNamed(name, error);
    }
    // Drops the tokens and the session handle; the state returns to 0.
    void discardCredentials();

  private:
    // The method resolved against `url`, checked as performMethod describes; nullopt with
    // `error` for a method that is no URL reference.
    static std::optional<pf::URL> requestURL(const std::optional<std::string>& method,
                                             const pf::URL& url, pf::Error* error);
    static OAuthKitURLRequest requestFor(const pf::URL& url,
                                         const pf::Value::Dictionary& parameters,
                                         const std::string& httpMethod);
    void start(OAuthKitURLRequest request, Target target, Action action);

    pf::URL baseURL_;
    pf::URL authenticationURL_;
    std::shared_ptr<OAuthKitCredentialConcreteStore> credentials_;
    std::shared_ptr<OAuthKitAuthenticationMethod> authenticationMethod_;
    int signatureScheme_ = kHMACSHA1;
    int authenticationState_ = kUnauthenticated;
};

// The OAuth facade: set-up, authentication and signed loads.
#include "dropbox/Classes/OAuthKit/OAuthKitAPI.h"

#include "dropbox/Classes/OAuthKit/OAuthKitURLRequestParameter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Fatal.h"
#include "platform/net/URLError.h"

// Ties the credential store, the authentication method and the request loaders together for one
// service. A load first resolves its method name against a URL in requestURL, then requestFor adds
// the parameters and the HTTP method, and a new loader receives the request with the shared
// credential store. The perform calls end in start and return without waiting, while the data
// calls end in dataForURL and block until the loader is done. A missing consumer key, or a nil
// method on a bare URL, stops the process; a method that cannot be resolved is reported as an
// error.
OAuthKitAPI::OAuthKitAPI(Credentials credentials, pf::URL authenticationURL, pf::URL baseURL,
                         bool autoStart)
    : baseURL_(std::move(baseURL)),
      authenticationURL_(std::move(authenticationURL)),
      credentials_(std::make_shared<OAuthKitCredentialConcreteStore>(
          std::move(credentials), baseURL_, authenticationURL_)) {
    authenticationMethod_ = OAuthKitAuthenticationMethod::initWithAPI(this, authenticationURL_);
    // Set before authenticate() runs, so the store already names its signature method when
    // authentication begins.
    setSignatureScheme(kHMACSHA1);
    // With autoStart a missing consumer key stops the process from within the constructor, so the
    // credentials passed in must already contain it.
    if (autoStart) {
        authenticate();
    }
}

OAuthKitAPI::~OAuthKitAPI() = default;

void OAuthKitAPI::setSignatureScheme(int scheme) {
    // The number is kept as given, even an unlisted one: 7 signs with HMAC-SHA1, yet
    // signatureScheme() still returns 7.
    signatureScheme_ = scheme;
    credentials_->setSignatureMethod(scheme == kRSASHA1 ? "RSA-SHA1"
                                     : scheme != 0      ? "HMAC-SHA1"
                                                        : "PLAINTEXT");
}

void OAuthKitAPI::authenticate() {
    if (!credentials_->consumerKey()) {
        pf::dispatchFatal("OAuthKitAPI: A Consumer Key is required for use of OAuth.");
    }
    authenticationMethod_->authenticate();
}

void OAuthKitAPI::discardCredentials() {
    credentials_->discardOAuthCredentials();
    // Reset together with the tokens so that isAuthenticated() does not go on reporting true. No
    // new authentication is started here; the caller has to ask for it.
    authenticationState_ = kUnauthenticated;
}

std::optional<pf::URL> OAuthKitAPI::requestURL(const std::optional<std::string>& method,
                                               const pf::URL& url, pf::Error* error) {
    if (!method) {
        // Without a method the URL itself is what gets loaded, so it must point at something: a
        // bare scheme and host stops the process, while a path of "/" is enough to pass.
        if (url.percentEncodedPath().empty() && !url.query()) {
            pf::dispatchFatal(
                "OAuthKitNilMethodRequestException: Nil was passed as the method to be "
                "performed on " +
                url.absoluteString());
        }
        return url;
    }
    std::optional<pf::URL> resolved = url.resolve(*method);
    if (!resolved) {
        pf::setError(error, pf::urlError(pf::kURLErrorBadURL, url,
                                         "The method \"" + *method + "\" is no URL reference."));
    }
    return resolved;
}

OAuthKitURLRequest OAuthKitAPI::requestFor(const pf::URL& url,
                                           const pf::Value::Dictionary& parameters,
                                           const std::string& httpMethod) {
    // A method with a query ("list?page=2") signs the query's parameters with the others
    // instead of leaving them in a URL that gains a second "?".
    OAuthKitURLRequest request = OAuthKitURLRequest::initWithURLRequest(pf::URLRequest(url));
    // These join the parameters that the request has already taken from the URL's own query.
    request.addParameters(OAuthKitURLRequestParameter::parametersFromDictionary(parameters));
    request.setHTTPMethod(httpMethod);
    return request;
}

void OAuthKitAPI::performMethod(const std::optional<std::string>& method, Target target,
                                Action action) {
    performMethod(method, baseURL_, {}, std::move(target), std::move(action), "GET");
}

void OAuthKitAPI::performMethod(const std::optional<std::string>& method, const pf::URL& url,
                                const pf::Value::Dictionary& parameters, Target target,
                                Action action) {
    performMethod(method, url, parameters, std::move(target), std::move(action), "GET");
}

void OAuthKitAPI::performPOSTMethod(const std::optional<std::string>& method, const pf::URL& url,
                                    const pf::Value::Dictionary& parameters, Target target,
                                    Action action) {
    performMethod(method, url, parameters, std::move(target), std::move(action), "POST");
}

// The other performMethod overloads and performPOSTMethod end here. A nil method on a bare URL
// stops the process during this call, before anything is queued.
void OAuthKitAPI::performMethod(const std::optional<std::string>& method, const pf::URL& url,
                                const pf::Value::Dictionary& parameters, Target target,
                                Action action, const std::string& httpMethod) {
    pf::Error error;
    std::optional<pf::URL> resolved = requestURL(method, url, &error);
    if (!resolved) {
        // Told like any failed load: later, on the main run loop.
        pf::DispatchQueue::main()->async([target, error, url] {
            if (auto alive = target.lock()) {
                // This loader only serves as the argument of the callback; nothing is loaded with
                // it, and it carries the URL as passed in because no resolved one exists.
                auto loader = OAuthKitAPIRequestLoader::initWithURL(url);
                alive->loaderDidFailWithError(*loader, error);
            }
        });
        // The action is not called on this path: the target hears of the failure through
        // loaderDidFailWithError alone.
        return;
    }
    start(requestFor(*resolved, parameters, httpMethod), std::move(target), std::move(action));
}

void OAuthKitAPI::performURLRequest(const std::optional<pf::URLRequest>& request, Target target,
                                    Action action) {
    if (!request) {
        pf::dispatchFatal(
            "OAuthKitNilMethodRequestException: Nil was passed as the method to be performed "
            "on (null)");
    }
    // Goes straight to start, so the request's URL is neither resolved against the base URL nor
    // checked for a path.
    start(OAuthKitURLRequest::initWithURLRequest(*request), std::move(target), std::move(action));
}

void OAuthKitAPI::start(OAuthKitURLRequest request, Target target, Action action) {
    auto loader = OAuthKitAPIRequestLoader::initWithRequest(std::move(request));
    loader->setCredentials(credentials_);
    loader->setTarget(std::move(target));
    // A caller that passes no action gets one that does nothing, so the loader is given something
    // to call in every case.
    if (std::holds_alternative<std::monostate>(action)) {
        action = OAuthKitAPIRequestLoader::InternalAction(
            [](OAuthKitAPIRequestLoader&, const std::string&) {});
    }
    loader->setAction(std::move(action));
    // Passing false asks for the asynchronous load. It comes last because the credentials, target
    // and action have to be in place when loading begins.
    loader->loadSynchronously(false);
}

std::optional<std::string> OAuthKitAPI::dataForMethod(const std::string& method, pf::Error* error) {
    return dataForURL(baseURL_, method, {}, error);
}

std::optional<std::string> OAuthKitAPI::dataForMethod(const std::string& method,
                                                      const pf::Value::Dictionary& parameters,
                                                      pf::Error* error) {
    return dataForURL(baseURL_, method, parameters, error);
}

// Blocks the calling thread until the load ends, and sends GET whatever the parameters; there is
// no synchronous POST here. No target or action is set, since the outcome is read from the loader
// afterwards.
std::optional<std::string> OAuthKitAPI::dataForURL(const pf::URL& url,
                                                   const std::optional<std::string>& method,
                                                   const pf::Value::Dictionary& parameters,
                                                   pf::Error* error) {
    std::optional<pf::URL> resolved = requestURL(method, url, error);
    if (!resolved) {
        return std::nullopt;
    }
    auto loader =
        OAuthKitAPIRequestLoader::initWithRequest(requestFor(*resolved, parameters, "GET"));
    loader->setCredentials(credentials_);
    loader->loadSynchronously(true);
    // The error is looked at before the data, so bytes that arrived ahead of a failure are not
    // returned as an answer.
    if (loader->error()) {
        pf::setError(error, *loader->error());
        return std::nullopt;
    }
    return loader->data();
}

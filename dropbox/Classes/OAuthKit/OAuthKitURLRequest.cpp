// Signing and rendering OAuth requests.
#include "dropbox/Classes/OAuthKit/OAuthKitURLRequest.h"

#include <algorithm>

#include "dropbox/Classes/OAuthKit/OAuthKitCredentialConcreteStore.h"
#include "dropbox/Classes/OAuthKit/OAuthKitSignatureParameter.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLParameterAdditions.h"
#include "platform/dispatch/Fatal.h"
#include "platform/foundation/UUID.h"

// Turns a URL, a method and a parameter list into a signed GET or POST request.
// urlRequestSignedWithSecret renders once for the caller and attaches a signer, which repeats the
// work for a later attempt on a fresh object with a new nonce and timestamp. Both paths meet in
// render, which sorts, signs and places the parameters. Set the method and add parameters before
// signing, because the signer keeps its own copy of the list.
OAuthKitURLRequest::OAuthKitURLRequest(pf::URL url,
                                       std::vector<OAuthKitURLRequestParameter> parameters)
    : url_(std::move(url)), parameters_(std::move(parameters)) {}

OAuthKitURLRequest OAuthKitURLRequest::initWithURLRequest(const pf::URLRequest& request) {
    const auto& query = request.url().query();
    OAuthKitURLRequest out(urlByRemovingQuery(request.url()),
                           OAuthKitURLRequestParameter::parametersFromString(query ? *query : ""));
    out.setHTTPMethod(request.httpMethod());
    return out;
}

void OAuthKitURLRequest::addParameters(const std::vector<OAuthKitURLRequestParameter>& parameters) {
    parameters_.insert(parameters_.end(), parameters.begin(), parameters.end());
}

std::vector<OAuthKitURLRequestParameter> OAuthKitURLRequest::withFreshNonce(
    std::vector<OAuthKitURLRequestParameter> parameters) {
    for (OAuthKitURLRequestParameter& parameter : parameters) {
        if (parameter.name() == "oauth_nonce") {
            parameter.setValue(pf::makeUUIDString());
        } else if (parameter.name() == "oauth_timestamp") {
            parameter.setValue(OAuthKitCredentialConcreteStore::currentTimestamp());
        }
    }
    return parameters;
}

const pf::URLRequest& OAuthKitURLRequest::urlRequestSignedWithSecret(std::string_view secret,
                                                                     std::string_view method) {
    pf::URLRequest request = render(secret, method);
    // Captured after render, so the copied list is already sorted; the secret and method become
    // strings because the views may not outlive this call.
    request.setSigner([parameters = parameters_, secret = std::string(secret),
                       method = std::string(method)](pf::URLRequest& attempt) {
        const std::string& verb = attempt.httpMethod();
        // Another verb would reach dispatchFatal in render and stop the process, so such an
        // attempt is left untouched.
        if (verb != "GET" && verb != "POST") {
            return;
        }
        // The URL of a GET attempt may already carry the signed query; dropping it keeps the old
        // parameters from appearing beside the new ones.
        OAuthKitURLRequest fresh(urlByRemovingQuery(attempt.url()), withFreshNonce(parameters));
        fresh.setHTTPMethod(verb);
        pf::URLRequest signed_ = fresh.render(secret, method);
        attempt.setURL(signed_.url());
        if (verb == "POST") {
            // A new nonce, timestamp and signature can change the body's length, so length and
            // body are replaced together.
            attempt.setValue(signed_.valueForHTTPHeaderField("Content-Length"), "Content-Length");
            attempt.setHTTPBody(signed_.httpBody());
        }
    });
    urlRequest_ = std::move(request);
    return *urlRequest_;
}

pf::URLRequest OAuthKitURLRequest::render(std::string_view secret, std::string_view method) {
    // The signature covers the sorted text, so sorting comes first: b=1, a=2, a=10 becomes a=10,
    // a=2, b=1, since values compare as text.
    std::stable_sort(parameters_.begin(), parameters_.end());
    std::string parameterString =
        OAuthKitURLRequestParameter::parameterStringForParameters(parameters_);
    OAuthKitSignatureParameter signature(parameterString, secret, *this, method);
    // Appended after signing, so the signature does not cover itself.
    parameterString += "&" + signature.URLEncodedParameterString();

    pf::URLRequest request(url_);
    request.setHTTPMethod(HTTPMethod_);
    request.setRedirectPolicy(pf::URLRequest::RedirectPolicy::DoNotFollow);
    if (HTTPMethod_ == "GET") {
        request.setURL(url_.withQuery(parameterString));
    } else if (HTTPMethod_ == "POST") {
        // The size is read before the string is moved into the body below.
        request.setValue(std::to_string(parameterString.size()), "Content-Length");
        request.setValue("application/x-www-form-urlencoded", "Content-Type");
        request.setHTTPBody(std::move(parameterString));
    } else {
        pf::dispatchFatal("UnhandledHTTPMethodException: The requested HTTP method, " +
                          HTTPMethod_ + ", is not supported");
    }
    return request;
}

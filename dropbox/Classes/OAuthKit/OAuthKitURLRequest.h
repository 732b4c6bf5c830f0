// OAuthKitURLRequest: a request's URL, method and parameters, signed and rendered as a GET
// query or a POST form into a pf::URLRequest.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dropbox/Classes/OAuthKit/OAuthKitURLRequestParameter.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"

class OAuthKitURLRequest {
  public:
    explicit OAuthKitURLRequest(pf::URL url,
                                std::vector<OAuthKitURLRequestParameter> parameters = {});
    // The request's URL without its query, the query's parameters and the request's method.
    static OAuthKitURLRequest initWithURLRequest(const pf::URLRequest& request);

    const pf::URL& url() const { return url_; }
    const std::string& HTTPMethod() const { return HTTPMethod_; }
    void setHTTPMethod(std::string method) { HTTPMethod_ = std::move(method); }
    const std::vector<OAuthKitURLRequestParameter>& parameters() const { return parameters_; }
    void addParameters(const std::vector<OAuthKitURLRequestParameter>& parameters);

    // Sorts the parameters, signs them with `secret` (the store's signing key) by `method` and
    // renders the request: the signature comes last. The signed request never follows a
    // redirect, since its URL or body carries the secrets, and is signed afresh whenever the
    // connection sends it again by itself. A method other than GET or POST is a programming
    // error and stops the process.
    const pf::URLRequest& urlRequestSignedWithSecret(std::string_view secret,
                                                     std::string_view method);
    // The last signed request.
    const std::optional<pf::URLRequest>& urlRequest() const { return urlRequest_; }

    // The same parameters with a new "oauth_nonce" and "oauth_timestamp" where they are.
    static std::vector<OAuthKitURLRequestParameter> withFreshNonce(
        std::vector<OAuthKitURLRequestParameter> parameters);

  private:
    pf::URLRequest render(std::string_view secret, std::string_view method);

    pf::URL url_;
    std::string HTTPMethod_ = "GET";
    std::vector<OAuthKitURLRequestParameter> parameters_;
    std::optional<pf::URLRequest> urlRequest_;
};

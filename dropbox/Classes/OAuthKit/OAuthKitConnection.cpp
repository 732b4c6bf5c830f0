// Signing and loading OAuth requests.
#include "dropbox/Classes/OAuthKit/OAuthKitConnection.h"

#include "platform/foundation/Error.h"

pf::URLRequest OAuthKitConnection::signedRequest(
    OAuthKitURLRequest& request, const OAuthKitCredentialConcreteStore& credentials) {
    request.addParameters(credentials.oauthParameters());
    pf::URLRequest out = request.urlRequestSignedWithSecret(
        credentials.signingKey(), credentials.signatureMethod().value_or(""));
    out.setRedirectPolicy(pf::URLRequest::RedirectPolicy::FollowSameOrigin);
    return out;
}

std::shared_ptr<OAuthKitConnection> OAuthKitConnection::connectionWithRequest(
    OAuthKitURLRequest& request, pf::URLConnectionDelegate* delegate,
    std::shared_ptr<OAuthKitCredentialConcreteStore> credentials, pf::MessageTarget target) {
    PF_ASSERT_PARAM(credentials != nullptr);
    std::shared_ptr<OAuthKitConnection> connection(new OAuthKitConnection());
    pf::URLRequest signed_ = signedRequest(request, *credentials);
    connection->credentials_ = std::move(credentials);
    connection->connection_ = pf::URLConnection::start(std::move(signed_), delegate, target);
    return connection;
}

std::optional<std::string> OAuthKitConnection::sendSynchronousRequest(
    OAuthKitURLRequest& request, const OAuthKitCredentialConcreteStore& credentials,
    std::optional<OAuthKitURLResponse>* response, pf::Error* error) {
    std::optional<pf::HTTPURLResponse> answer;
    std::optional<std::string> body = pf::URLConnection::sendSynchronousRequest(
        signedRequest(request, credentials), &answer, error);
    if (response) {
        response->emplace();
        (*response)->urlResponse = std::move(answer);
    }
    return body;
}

void OAuthKitConnection::cancel() {
    if (connection_) {
        connection_->cancel();
    }
}

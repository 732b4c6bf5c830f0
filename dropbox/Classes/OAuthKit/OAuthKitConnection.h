// OAuthKitConnection: a URL connection that signs its OAuth request with a credential store
// before loading it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dropbox/Classes/OAuthKit/OAuthKitCredentialConcreteStore.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLRequest.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLResponse.h"
#include "platform/foundation/Error.h"
#include "platform/net/URLConnection.h"

class OAuthKitConnection {
  public:
    // Adds the store's OAuth parameters to `request`, signs it and starts loading; the
    // delegate's messages run on `target`. The delegate is not owned.
    static std::shared_ptr<OAuthKitConnection> connectionWithRequest(
        OAuthKitURLRequest& request, pf::URLConnectionDelegate* delegate,
        std::shared_ptr<OAuthKitCredentialConcreteStore> credentials,
        pf::MessageTarget target = pf::MessageTarget::mainQueue());

    // Signs as above and loads on the calling thread: the body, and a new response wrapping
    // the answer; nullopt with `error` when the load failed.
    static std::optional<std::string> sendSynchronousRequest(
        OAuthKitURLRequest& request, const OAuthKitCredentialConcreteStore& credentials,
        std::optional<OAuthKitURLResponse>* response, pf::Error* error);

    const std::shared_ptr<OAuthKitCredentialConcreteStore>& credentials() const {
        return credentials_;
    }
    // No message reaches the delegate after this returns.
    void cancel();

  private:
    OAuthKitConnection() = default;
    // A signed request stays with the origin it was signed for: redirects elsewhere, or from
    // https to http, come back as the answer.
    static pf::URLRequest signedRequest(OAuthKitURLRequest& request,
                                        const OAuthKitCredentialConcreteStore& credentials);

    std::shared_ptr<OAuthKitCredentialConcreteStore> credentials_;
    std::shared_ptr<pf::URLConnection> connection_;
};

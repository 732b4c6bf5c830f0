// OAuthKitAPIRequestLoader: loads one signed OAuth request, synchronously or on the main run
// loop, reads the answer for tokens and problems, and hands the result to its target.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "dropbox/Classes/OAuthKit/OAuthKitConnection.h"
#include "dropbox/Classes/OAuthKit/OAuthKitCredentialConcreteStore.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLRequest.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLResponse.h"
#include "platform/foundation/Error.h"
#include "platform/net/URLConnection.h"

class OAuthKitAPIRequestLoader;

// What a loader tells its target besides the action. Targets are not owned: a load whose
// target has gone ends without a word.
class OAuthKitAPIRequestLoaderTarget {
  public:
    virtual ~OAuthKitAPIRequestLoaderTarget() = default;
    virtual void loaderDidFailWithError(OAuthKitAPIRequestLoader&, const pf::Error&) {}
};

class OAuthKitAPIRequestLoader : public std::enable_shared_from_this<OAuthKitAPIRequestLoader>,
                                 private pf::URLConnectionDelegate {
  public:
    // A client's action gets the request's URL and the answer as text.
    using ClientAction = std::function<void(const pf::URL& url, const std::string& text)>;
    // An internal client (an authentication method) gets the loader and the answer's bytes.
    using InternalAction =
        std::function<void(OAuthKitAPIRequestLoader& loader, const std::string& data)>;
    using Action = std::variant<std::monostate, ClientAction, InternalAction>;

    // A GET request without parameters.
    static std::shared_ptr<OAuthKitAPIRequestLoader> initWithURL(pf::URL url);
    static std::shared_ptr<OAuthKitAPIRequestLoader> initWithRequest(OAuthKitURLRequest request);
    ~OAuthKitAPIRequestLoader() override;
    OAuthKitAPIRequestLoader(const OAuthKitAPIRequestLoader&) = delete;
    OAuthKitAPIRequestLoader& operator=(const OAuthKitAPIRequestLoader&) = delete;

    const std::shared_ptr<OAuthKitCredentialConcreteStore>& credentials() const {
        return credentials_;
    }
    void setCredentials(std::shared_ptr<OAuthKitCredentialConcreteStore> credentials) {
        credentials_ = std::move(credentials);
    }
    void setTarget(std::weak_ptr<OAuthKitAPIRequestLoaderTarget> target) {
        target_ = std::move(target);
    }
    void setAction(Action action) { action_ = std::move(action); }

    const OAuthKitURLRequest& oauthRequest() const { return oauthRequest_; }
    OAuthKitURLResponse& oauthResponse();
    // The bytes received so far.
    const std::string& data() const { return data_; }
    // The data decoded by the answer's charset (UTF-8 without one or for an unknown one).
    const std::string& responseString();
    // Why the last load failed.
    const std::optional<pf::Error>& error() const { return error_; }

    // Signs and loads the request. Synchronously: waits for the answer and reads it, without
    // messages. Otherwise: returns at once; the answer is read and the target told on the main
    // run loop. Stops the process when there are no credentials or no consumer key.
    void loadSynchronously(bool synchronously);
    // Ends an asynchronous load; no message follows.
    void cancel();

  private:
    explicit OAuthKitAPIRequestLoader(OAuthKitURLRequest request);
    void interrogate();

    // Only what this origin answers counts; challenges get no stored credential.
    bool canAuthenticateAgainstProtectionSpace(pf::URLConnection&,
                                               const pf::URLProtectionSpace&) override {
        return true;
    }
    void didReceiveResponse(pf::URLConnection&, const pf::HTTPURLResponse& response) override;
    void didReceiveData(pf::URLConnection&, std::string_view data) override;
    void didFinishLoading(pf::URLConnection&) override;
    void didFailWithError(pf::URLConnection&, const pf::Error& error) override;

    std::shared_ptr<OAuthKitCredentialConcreteStore> credentials_;
    OAuthKitURLRequest oauthRequest_;
    std::optional<OAuthKitURLResponse> oauthResponse_;
    std::string data_;
    std::optional<std::string> responseString_;
    std::optional<pf::Error> error_;
    std::weak_ptr<OAuthKitAPIRequestLoaderTarget> target_;
    Action action_;
    std::shared_ptr<OAuthKitConnection> connection_;
    // Keeps the loader alive while an asynchronous load runs.
    std::shared_ptr<OAuthKitAPIRequestLoader> self_;
};

// Signing and loading OAuth requests.
#include "dropbox/Classes/OAuthKit/OAuthKitConnection.h"

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace {

// Collects a synchronous load. Challenges are answered without a credential, as the
// asynchronous loads answer them: no stored password goes to the OAuth server.
struct SynchronousLoad : pf::URLConnectionDelegate {
    // Guards only `finished`. The other fields are written on the connection's queue before end()
    // takes the lock, so the waiting thread may read them once it has seen `finished` set.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<pf::HTTPURLResponse> response;
    std::string body;
    std::optional<pf::Error> error;

    bool canAuthenticateAgainstProtectionSpace(pf::URLConnection&,
                                               const pf::URLProtectionSpace&) override {
        return true;
    }
    void didReceiveResponse(pf::URLConnection&, const pf::HTTPURLResponse& r) override {
        response = r;
        // A further response starts the body afresh, so the returned body belongs to the response
        // kept beside it.
        body.clear();
    }
    void didReceiveData(pf::URLConnection&, std::string_view data) override { body.append(data); }
    void didFinishLoading(pf::URLConnection&) override { end(); }
    void didFailWithError(pf::URLConnection&, const pf::Error& e) override {
        error = e;
        end();
    }
    void end() {
        std::lock_guard lock(mutex);
        finished = true;
        // Notified with the lock held: the waiter owns this object on its stack and cannot return
        // and destroy it before the lock is released.
        done.notify_all();
    }
};

}  // namespace

pf::URLRequest OAuthKitConnection::signedRequest(
    OAuthKitURLRequest& request, const OAuthKitCredentialConcreteStore& credentials) {
    // Must come before signing, so that the signature is made over a request that already carries
    // the OAuth parameters.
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
    // Signed before the next line moves `credentials` away, which would leave a null pointer to
    // dereference.
    pf::URLRequest signed_ = signedRequest(request, *credentials);
    connection->credentials_ = std::move(credentials);
    connection->connection_ = pf::URLConnection::start(std::move(signed_), delegate, target);
    return connection;
}

std::optional<std::string> OAuthKitConnection::sendSynchronousRequest(
    OAuthKitURLRequest& request, const OAuthKitCredentialConcreteStore& credentials,
    std::optional<OAuthKitURLResponse>* response, pf::Error* error) {
    SynchronousLoad load;
    // The messages need a queue of their own because the calling thread blocks below; sent to the
    // caller's queue, they would never run. A serial queue also keeps the callbacks from
    // overlapping.
    std::shared_ptr<pf::URLConnection> connection =
        pf::URLConnection::start(signedRequest(request, credentials), &load,
                                 pf::DispatchQueue::serial("OAuthKitConnection.synchronous"));
    {
        std::unique_lock lock(load.mutex);
        // The predicate covers a load that ended before the wait began, as well as spurious
        // wakeups. There is no timeout here; only a finish or failure message ends the wait.
        load.done.wait(lock, [&] { return load.finished; });
    }
    // Filled in on failure too; `urlResponse` is then empty if no response had arrived.
    if (response) {
        response->emplace();
        (*response)->urlResponse = std::move(load.response);
    }
    // Any part of the body received before the error is dropped.
    if (load.error) {
        pf::setError(error, *load.error);
        return std::nullopt;
    }
    return std::move(load.body);
}

void OAuthKitConnection::cancel() {
    if (connection_) {
        connection_->cancel();
    }
}

// The crash kit's blocking request on the calling thread's run loop.
#include "kits/crash/CRKURLConnectionDelegate.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

namespace crashkit {

// Turns a message-driven connection into a call that returns when the request is over. load starts
// the connection with this object as its delegate and turns the current run loop until
// didFinishLoading or didFailWithError sets isDone; the other two handlers gather the first
// response and the body.
double CRKURLConnectionDelegate::idleTimeout() {
    auto value = pf::UserDefaults::standard()->object(kTimeoutSettingKey);
    auto seconds = value ? value->number() : std::nullopt;
    // A setting that is missing, not a number, zero or negative gives 60.
    return seconds && *seconds > 0 ? *seconds : kDefaultTimeout;
}

void CRKURLConnectionDelegate::load(pf::URLRequest request) {
    std::shared_ptr<pf::RunLoop> loop = pf::RunLoop::current();
    auto connection = pf::URLConnection::start(std::move(request), this, pf::MessageTarget(loop));
    while (!isDone)
        loop->runOnce(1.0);
    connection->cancel();
}

void CRKURLConnectionDelegate::didReceiveResponse(pf::URLConnection&,
                                                  const pf::HTTPURLResponse& r) {
    if (!response)
        response = r;
}

void CRKURLConnectionDelegate::didReceiveData(pf::URLConnection&, std::string_view bytes) {
    // Created on the first call, so a request that brings no data leaves responseData unset.
    if (!responseData)
        responseData.emplace();
    responseData->append(bytes);
}

void CRKURLConnectionDelegate::didFinishLoading(pf::URLConnection&) {
    isDone = true;
}

void CRKURLConnectionDelegate::didFailWithError(pf::URLConnection&, const pf::Error& e) {
    error = e;
    isDone = true;
}

}  // namespace crashkit

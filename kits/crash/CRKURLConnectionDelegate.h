// One blocking request of the crash kit: the connection's messages arrive on the calling
// thread's run loop, which runs until the answer or the failure is in.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/URLConnection.h"

namespace crashkit {

class CRKURLConnectionDelegate : public pf::URLConnectionDelegate {
  public:
    // Seconds without bytes moving before a request gives up; a setting.
    static constexpr const char* kTimeoutSettingKey = "CrashKitRequestTimeout";
    static constexpr double kDefaultTimeout = 60;
    static double idleTimeout();

    // Runs `request` to its end on this thread; the delegate then holds what came back.
    void load(pf::URLRequest request);

    void didReceiveResponse(pf::URLConnection&, const pf::HTTPURLResponse& response) override;
    void didReceiveData(pf::URLConnection&, std::string_view bytes) override;
    void didFinishLoading(pf::URLConnection&) override;
    void didFailWithError(pf::URLConnection&, const pf::Error& error) override;

    // The status of the first response, 0 without one.
    int statusCode() const { return response ? response->statusCode() : 0; }

    std::optional<pf::HTTPURLResponse> response;
    std::optional<std::string> responseData;
    std::optional<pf::Error> error;
    bool isDone = false;
};

}  // namespace crashkit

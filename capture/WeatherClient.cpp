// WeatherClient: the JSON set-up and the shared instance.
#include "capture/WeatherClient.h"

#include "capture/CaptureSettings.h"
#include "capture/SharedServiceClient.h"
#include "capture/http/NKJSONRequestOperation.h"

// Sets up JSON both ways: request parameters are encoded as JSON and the Accept header asks for
// it.
WeatherClient::WeatherClient(pf::URL baseURL) : NKHTTPClient(std::move(baseURL)) {
    registerHTTPOperationClass<NKJSONRequestOperation>();
    setParameterEncoding(NKParameterEncodingJSON);
    setDefaultHeader("Accept", "application/json");
}

std::shared_ptr<WeatherClient> WeatherClient::sharedClient() {
    // Never deleted, so it outlives static destruction. The address is read at each call.
    static auto* shared = new SharedServiceClient<WeatherClient>;
    return shared->clientFor(CaptureSettings::current()->weatherBaseURL());
}

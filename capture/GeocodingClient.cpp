// GeocodingClient: the JSON set-up and the shared instance.
#include "capture/GeocodingClient.h"

#include "capture/CaptureSettings.h"
#include "capture/SharedServiceClient.h"
#include "capture/http/NKJSONRequestOperation.h"

// Builds a client that asks for JSON and uses the JSON operation, and hands out the shared one for
// the geocoding address in the current settings.
GeocodingClient::GeocodingClient(pf::URL baseURL) : NKHTTPClient(std::move(baseURL)) {
    registerHTTPOperationClass<NKJSONRequestOperation>();
    setDefaultHeader("Accept", "application/json");
}

std::shared_ptr<GeocodingClient> GeocodingClient::sharedClient() {
    // Never deleted, so it outlasts static destruction.
    static auto* shared = new SharedServiceClient<GeocodingClient>;
    return shared->clientFor(CaptureSettings::current()->geocodingBaseURL());
}

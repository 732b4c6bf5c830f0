// FourSquareClient: the JSON set-up and the shared instance.
#include "capture/FourSquareClient.h"

#include "capture/CaptureSettings.h"
#include "capture/SharedServiceClient.h"
#include "capture/http/NKJSONRequestOperation.h"

// Sets up an HTTP client that asks for JSON and handles the answers as JSON.
FourSquareClient::FourSquareClient(pf::URL baseURL) : NKHTTPClient(std::move(baseURL)) {
    registerHTTPOperationClass<NKJSONRequestOperation>();
    setDefaultHeader("Accept", "application/json");
}

std::shared_ptr<FourSquareClient> FourSquareClient::sharedClient() {
    static auto* shared = new SharedServiceClient<FourSquareClient>;
    // The address is read at each call, so a changed setting reaches clientFor.
    return shared->clientFor(CaptureSettings::current()->foursquareBaseURL());
}

// pf::GeocodingService: the installed service, and the system's, which has no data to use.
#include "platform/location/GeocodingService.h"

#include <mutex>

#include "platform/location/LocationConstants.h"
#include "platform/location/MainDelivery.h"

namespace pf {

namespace {

// Stands in when no service is installed. Failures go through the same main-thread delivery as
// real answers, so callers need no separate path for them.
class UnavailableGeocodingService : public GeocodingService {
  public:
    void geocodeAddress(const std::string& /*address*/, GeocodeCompletion completion) override {
        fail(std::move(completion));
    }
    void reverseGeocode(const Location& /*location*/, GeocodeCompletion completion) override {
        fail(std::move(completion));
    }
    bool isAvailable() const override { return false; }

  private:
    void fail(GeocodeCompletion completion) {
        detail::deliverOnMain(0, alive_, [completion = std::move(completion)] {
            // Built inside the callback, so the pointer is valid only while the completion runs; a
            // caller that needs the error later must copy it.
            Error error(kLocationErrorDomain, kLocationErrorNetwork,
                        "Geocoding is not available on this computer");
            completion({}, &error);
        });
    }
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

struct Installed {
    std::mutex mutex;
    std::shared_ptr<GeocodingService> service;
};

// Created on first use and never destroyed, so the mutex and service remain usable while other
// static objects are torn down at exit.
Installed& installedState() {
    static auto* state = new Installed;
    return *state;
}

}  // namespace

void GeocodingService::install(std::shared_ptr<GeocodingService> service) {
    Installed& state = installedState();
    std::lock_guard lock(state.mutex);
    state.service = std::move(service);
}

std::shared_ptr<GeocodingService> GeocodingService::installed() {
    Installed& state = installedState();
    std::lock_guard lock(state.mutex);
    // The default is made under the lock, so threads asking at once share one instance; it also
    // returns here after install(nullptr). The shared pointer handed out keeps a service alive
    // even if another replaces it meanwhile.
    if (!state.service) {
        state.service = std::make_shared<UnavailableGeocodingService>();
    }
    return state.service;
}

}  // namespace pf

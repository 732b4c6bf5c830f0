// pf::GeocodingService: what answers geocoding requests. One service is installed for the
// process: the system's by default (none on Linux: every request fails), a table in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/location/Placemark.h"

namespace pf {

// Called on the main thread with at least one placemark and no error, or with an error.
using GeocodeCompletion =
    std::function<void(const std::vector<Placemark>& placemarks, const Error* error)>;

class GeocodingService {
  public:
    virtual ~GeocodingService() = default;

    virtual void geocodeAddress(const std::string& address, GeocodeCompletion completion) = 0;
    virtual void reverseGeocode(const Location& location, GeocodeCompletion completion) = 0;
    // False when every request would fail for want of a service to ask, so that a screen can
    // say so before asking.
    virtual bool isAvailable() const { return true; }

    // Installs `service` for the process; nullptr goes back to the system's.
    static void install(std::shared_ptr<GeocodingService> service);
    static std::shared_ptr<GeocodingService> installed();
};

}  // namespace pf

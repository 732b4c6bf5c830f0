// pf::Geocoder: forward (text to places) and reverse (position to places) lookups through the
// installed geocoding service; answers arrive on the main thread, also after the geocoder
// itself is gone.
#pragma once

#include <string>

#include "platform/location/GeocodingService.h"

namespace pf {

class Geocoder {
  public:
    void geocodeAddressString(const std::string& address, GeocodeCompletion completion);
    void reverseGeocodeLocation(const Location& location, GeocodeCompletion completion);
};

}  // namespace pf

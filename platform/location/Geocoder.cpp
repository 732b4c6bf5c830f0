// pf::Geocoder: requests handed to the installed geocoding service.
#include "platform/location/Geocoder.h"

#include "platform/foundation/Error.h"

namespace pf {

// The service is looked up for each request, so a newly installed one answers the next call. The
// geocoder keeps no state, and the completion is handed over to the service.
void Geocoder::geocodeAddressString(const std::string& address, GeocodeCompletion completion) {
    PF_ASSERT_PARAM(completion);
    GeocodingService::installed()->geocodeAddress(address, std::move(completion));
}

void Geocoder::reverseGeocodeLocation(const Location& location, GeocodeCompletion completion) {
    PF_ASSERT_PARAM(completion);
    GeocodingService::installed()->reverseGeocode(location, std::move(completion));
}

}  // namespace pf

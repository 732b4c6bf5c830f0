// HTTPGeocodingService: forward and reverse geocoding through the JSON geocoding service at the
// configured address. "search" takes the text ("q") and answers an array of places; "reverse"
// takes "lat" and "lon" and answers one place or {"error": ...}. A place carries "lat" and
// "lon", its "name", "display_name", a "boundingbox" [south, north, west, east] and an
// "address" object of parts (house_number, road, city or town or village, state, postcode,
// country, country_code). Without a configured address every request fails at once, unsent.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/location/GeocodingService.h"

class HTTPGeocodingService : public pf::GeocodingService {
  public:
    // Places asked for in one forward search.
    static constexpr int kResultLimit = 10;

    void geocodeAddress(const std::string& address, pf::GeocodeCompletion completion) override;
    void reverseGeocode(const pf::Location& location, pf::GeocodeCompletion completion) override;
    // Whether an address is configured that is a URL.
    bool isAvailable() const override;

    // The placemark of one place of an answer; nullopt without a valid position.
    static std::optional<pf::Placemark> placemarkFromPlace(const pf::Value& place);

  private:
    void request(const std::string& path, pf::Value parameters, bool single,
                 pf::GeocodeCompletion completion);
};

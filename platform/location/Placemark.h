// pf::Placemark: what geocoding knows about a place: names, its position and the postal
// address dictionary ("Street", "City", "State", "ZIP", "Country", "CountryCode").
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/location/Location.h"

namespace pf {

struct Placemark {
    std::optional<std::string> name;
    std::optional<std::string> locality;
    std::optional<std::string> administrativeArea;
    std::optional<std::string> country;
    std::optional<Location> location;
    // Radius in metres of the region the place covers.
    std::optional<double> regionRadius;
    // A dictionary of strings, or null.
    Value addressDictionary;

    // A property-list form, so that placemarks can travel in notifications.
    Value toValue() const;
    // The placemark of a toValue() dictionary; nullopt when `value` is not a dictionary.
    static std::optional<Placemark> fromValue(const Value& value);

    friend bool operator==(const Placemark&, const Placemark&) = default;
};

}  // namespace pf

// pf::Placemark's property-list form.
#include "platform/location/Placemark.h"

namespace pf {

namespace {

// Converts a Placemark to a dictionary Value and back, with these keys shared by both directions.
// A field that is not set is left out of the dictionary, and one that cannot be read back stays
// unset. Changing a key's text would make dictionaries written with the old one lose that field on
// reading.
constexpr const char* kName = "Name";
constexpr const char* kLocality = "Locality";
constexpr const char* kAdministrativeArea = "Administrative Area";
constexpr const char* kCountry = "Country";
constexpr const char* kLatitude = "Latitude";
constexpr const char* kLongitude = "Longitude";
constexpr const char* kHorizontalAccuracy = "Horizontal Accuracy";
constexpr const char* kTimestamp = "Timestamp";
constexpr const char* kRegionRadius = "Region Radius";
constexpr const char* kAddressDictionary = "Address Dictionary";

void setString(Value& out, const char* key, const std::optional<std::string>& text) {
    // An empty string is still written, so it stays distinct from an absent one.
    if (text) {
        out.set(key, *text);
    }
}

std::optional<std::string> readString(const Value& in, const char* key) {
    if (const std::string* text = in[key].string()) {
        return *text;
    }
    return std::nullopt;
}

}  // namespace

Value Placemark::toValue() const {
    Value out = Value::Dictionary{};
    setString(out, kName, name);
    setString(out, kLocality, locality);
    setString(out, kAdministrativeArea, administrativeArea);
    setString(out, kCountry, country);
    if (location) {
        out.set(kLatitude, location->coordinate().latitude);
        out.set(kLongitude, location->coordinate().longitude);
        out.set(kHorizontalAccuracy, location->horizontalAccuracy());
        out.set(kTimestamp, location->timestamp());
    }
    if (regionRadius) {
        out.set(kRegionRadius, *regionRadius);
    }
    // A null address is left out, and fromValue() then leaves addressDictionary at its default.
    if (addressDictionary.dictionary()) {
        out.set(kAddressDictionary, addressDictionary);
    }
    return out;
}

std::optional<Placemark> Placemark::fromValue(const Value& value) {
    // An empty dictionary passes this test and gives a placemark with nothing set.
    if (!value.dictionary()) {
        return std::nullopt;
    }
    Placemark placemark;
    placemark.name = readString(value, kName);
    placemark.locality = readString(value, kLocality);
    placemark.administrativeArea = readString(value, kAdministrativeArea);
    placemark.country = readString(value, kCountry);
    auto latitude = value[kLatitude].number();
    auto longitude = value[kLongitude].number();
    // A position needs both numbers: a latitude alone gives no location. Accuracy and timestamp
    // may be missing and fall back to 0 and a default Date.
    if (latitude && longitude) {
        placemark.location = Location(Coordinate{*latitude, *longitude},
                                      value[kHorizontalAccuracy].number().value_or(0),
                                      value[kTimestamp].date().value_or(Date()));
    }
    placemark.regionRadius = value[kRegionRadius].number();
    if (value[kAddressDictionary].dictionary()) {
        placemark.addressDictionary = value[kAddressDictionary];
    }
    return placemark;
}

}  // namespace pf

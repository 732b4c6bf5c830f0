// HTTPGeocodingService: the two requests and the reading of their answers into placemarks.
#include "capture/HTTPGeocodingService.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "capture/GeocodingClient.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/location/LocationConstants.h"
#include "platform/map/MapGeometry.h"

namespace {

// Turns an address or a position into a query to the configured JSON service, and the answer into
// placemarks. Both lookups build their parameters and hand them to request(), which gets the
// client, sends the query and reports through the completion. The places of an answer go through
// placemarkFromPlace(), and one without a usable position is dropped. An outcome without
// placemarks reaches the completion as an error in the location domain, either network or no
// result.
constexpr double kMetersPerDegree = 111320.0;

// A number sent as a number or as text ("48.8566"), read without the locale.
std::optional<double> numberAt(const pf::Value& value) {
    if (auto number = value.number()) {
        // Infinity and NaN are refused here, so the box arithmetic never meets them.
        return std::isfinite(*number) ? number : std::nullopt;
    }
    const std::string* text = value.string();
    if (text == nullptr || text->empty()) {
        return std::nullopt;
    }
    double parsed = 0;
    const char* end = text->data() + text->size();
    auto [stop, error] = std::from_chars(text->data(), end, parsed);
    // The whole text must be a number: "48.8566 N" leaves stop short of the end and gives nullopt.
    if (error != std::errc() || stop != end || !std::isfinite(parsed)) {
        return std::nullopt;
    }
    return parsed;
}

// The keys are tried in order and the first non-empty text wins, so callers list the preferred key
// first.
std::optional<std::string> textAt(const pf::Value& value, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (const std::string* text = value[key].string(); text && !text->empty()) {
            return *text;
        }
    }
    return std::nullopt;
}

// Six decimals (about 0.1 m), with a dot whatever the locale.
std::string degrees(double value) {
    // Room enough for a coordinate: a sign, three digits, the dot and six decimals take 11
    // characters.
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return error == std::errc() ? std::string(buffer, end) : "0";
}

// Half the diagonal of the box, in metres: the radius of a circle around the place.
std::optional<double> radiusOfBox(const pf::Value& box, double latitude) {
    const pf::Value::Array* corners = box.array();
    if (corners == nullptr || corners->size() != 4) {
        return std::nullopt;
    }
    auto south = numberAt((*corners)[0]), north = numberAt((*corners)[1]);
    auto west = numberAt((*corners)[2]), east = numberAt((*corners)[3]);
    if (!south || !north || !west || !east) {
        return std::nullopt;
    }
    double height = std::fabs(*north - *south) * kMetersPerDegree;
    // A degree of longitude shrinks with the cosine of the latitude. At 60 degrees a box 0.2 high
    // and 0.4 wide is 22264 m each way, which makes a diagonal of about 31486 m and a radius of
    // 15743 m.
    double width = std::fabs(*east - *west) * kMetersPerDegree * std::cos(latitude * M_PI / 180.0);
    return std::hypot(height, width) / 2;
}

pf::Error failure(pf::LocationErrorCode code, const std::string& description) {
    return pf::Error(pf::kLocationErrorDomain, code, description);
}

// The error is passed by address and lives only until the completion returns, so a completion that
// wants it later must copy it.
void fail(const pf::GeocodeCompletion& completion, pf::Error error) {
    completion({}, &error);
}

}  // namespace

std::optional<pf::Placemark> HTTPGeocodingService::placemarkFromPlace(const pf::Value& place) {
    auto latitude = numberAt(place["lat"]);
    auto longitude = numberAt(place["lon"]);
    if (!latitude || !longitude || !pf::isValidCoordinate({*latitude, *longitude})) {
        return std::nullopt;
    }
    const pf::Value& address = place["address"];
    pf::Placemark placemark;
    placemark.location = pf::Location(*latitude, *longitude);
    placemark.name = textAt(place, {"name"});
    if (!placemark.name) {
        if (auto display = textAt(place, {"display_name"})) {
            // Up to the first comma: "Lyon, Rhône, France" gives "Lyon". Without a comma find()
            // returns npos and the whole text is kept.
            placemark.name = display->substr(0, display->find(','));
        }
    }
    placemark.locality = textAt(address, {"city", "town", "village", "hamlet", "municipality"});
    placemark.administrativeArea = textAt(address, {"state", "province", "region"});
    placemark.country = textAt(address, {"country"});
    placemark.regionRadius = radiusOfBox(place["boundingbox"], *latitude);

    pf::Value parts = pf::Value::Dictionary{};
    auto road = textAt(address, {"road", "pedestrian", "footway"});
    auto number = textAt(address, {"house_number"});
    if (road) {
        // The number goes before the road, as in "12 Main Street"; a number without a road is left
        // out.
        parts.set("Street", number ? *number + " " + *road : *road);
    }
    if (placemark.locality) {
        parts.set("City", *placemark.locality);
    }
    if (placemark.administrativeArea) {
        parts.set("State", *placemark.administrativeArea);
    }
    if (auto postcode = textAt(address, {"postcode"})) {
        parts.set("ZIP", *postcode);
    }
    if (placemark.country) {
        parts.set("Country", *placemark.country);
    }
    if (auto code = textAt(address, {"country_code"})) {
        std::string upper = *code;
        // toupper() is undefined for a negative char, hence the unsigned char parameter; "fr"
        // becomes "FR".
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        parts.set("CountryCode", upper);
    }
    placemark.addressDictionary = std::move(parts);
    return placemark;
}

void HTTPGeocodingService::geocodeAddress(const std::string& address,
                                          pf::GeocodeCompletion completion) {
    pf::Value parameters(pf::Value::Dictionary{
        {"q", pf::Value(address)},
        {"format", pf::Value("jsonv2")},
        {"addressdetails", pf::Value("1")},
        {"limit", pf::Value(std::to_string(kResultLimit))},
    });
    request("search", std::move(parameters), false, std::move(completion));
}

void HTTPGeocodingService::reverseGeocode(const pf::Location& location,
                                          pf::GeocodeCompletion completion) {
    pf::Coordinate at = location.coordinate();
    pf::Value parameters(pf::Value::Dictionary{
        {"lat", pf::Value(degrees(at.latitude))},
        {"lon", pf::Value(degrees(at.longitude))},
        {"format", pf::Value("jsonv2")},
        {"addressdetails", pf::Value("1")},
    });
    request("reverse", std::move(parameters), true, std::move(completion));
}

bool HTTPGeocodingService::isAvailable() const {
    // Only looks up the client and sends nothing, so a configured service that is down still
    // counts as available.
    return GeocodingClient::sharedClient() != nullptr;
}

void HTTPGeocodingService::request(const std::string& path, pf::Value parameters, bool single,
                                   pf::GeocodeCompletion completion) {
    std::shared_ptr<GeocodingClient> client = GeocodingClient::sharedClient();
    if (!client) {
        // Queued rather than called here, so the completion does not run inside the caller's own
        // call.
        pf::DispatchQueue::main()->async([completion = std::move(completion)] {
            fail(completion, failure(pf::kLocationErrorNetwork, "No geocoding service is set"));
        });
        return;
    }
    // Relative to the base, which ends in "/": a service under a path of its host keeps it.
    client->getPath(
        path, parameters,
        [completion, single](NKHTTPRequestOperation&, const pf::Value& answer) {
            // An answer of the wrong shape leaves this empty, as does a reverse answer carrying
            // "error"; both then end as "No place was found".
            std::vector<pf::Value> places;
            if (single && answer.dictionary() && answer.find("error") == nullptr) {
                places.push_back(answer);
            } else if (!single && answer.array()) {
                places = *answer.array();
            }
            std::vector<pf::Placemark> placemarks;
            for (const pf::Value& place : places) {
                if (auto placemark = placemarkFromPlace(place)) {
                    placemarks.push_back(std::move(*placemark));
                }
            }
            // An empty answer and one whose places were all unusable are treated alike: the
            // completion gets either at least one placemark or an error.
            if (placemarks.empty()) {
                fail(completion,
                     failure(pf::kLocationErrorGeocodeFoundNoResult, "No place was found"));
                return;
            }
            completion(placemarks, nullptr);
        },
        [completion](NKHTTPRequestOperation&, const pf::Error& error) {
            pf::Error wrapped =
                failure(pf::kLocationErrorNetwork, "The geocoding service could not be reached");
            // The client's own error travels inside the location error, so the cause is still
            // there for whoever handles it.
            wrapped.underlyingError = std::make_shared<pf::Error>(error);
            fail(completion, std::move(wrapped));
        });
}

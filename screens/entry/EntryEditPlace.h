// Reading the position out of a location dictionary: both coordinates as numbers, or none.
#pragma once

#include <optional>

#include "capture/LocationManager.h"
#include "platform/foundation/Value.h"
#include "platform/location/Location.h"

namespace entryplace {

inline std::optional<pf::Coordinate> coordinateOf(const pf::Value::Dictionary& location) {
    auto latitude = location.find(LocationManager::kLatitudeKey);
    auto longitude = location.find(LocationManager::kLongitudeKey);
    if (latitude == location.end() || longitude == location.end()) {
        return std::nullopt;
    }
    std::optional<double> lat = latitude->second.number();
    std::optional<double> lng = longitude->second.number();
    if (!lat || !lng) {
        return std::nullopt;
    }
    return pf::Coordinate{*lat, *lng};
}

}  // namespace entryplace

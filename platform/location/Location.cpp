// pf::Location's constructor for positions given by hand, and distances.
#include "platform/location/Location.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pf {

Location::Location(double latitude, double longitude)
    : coordinate_{latitude, longitude}, horizontalAccuracy_(0), timestamp_(Date::now()) {}

double Location::distanceFromLocation(const Location& other) const {
    constexpr double kRadius = 6371009;
    constexpr double kRadian = std::numbers::pi / 180;
    const double lat1 = coordinate_.latitude * kRadian, lat2 = other.coordinate_.latitude * kRadian;
    const double dLat = lat2 - lat1;
    const double dLon = (other.coordinate_.longitude - coordinate_.longitude) * kRadian;
    // Haversine: well conditioned for the short distances that matter most here.
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kRadius * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}

}  // namespace pf

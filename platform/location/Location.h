// pf::Coordinate and pf::Location: a position in degrees, with the horizontal accuracy and
// time of the measurement.
#pragma once

#include "platform/foundation/Date.h"

namespace pf {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;

    friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

class Location {
  public:
    // A position given by hand: accuracy 0, measured now.
    Location(double latitude, double longitude);
    Location(Coordinate coordinate, double horizontalAccuracy, Date timestamp)
        : coordinate_(coordinate), horizontalAccuracy_(horizontalAccuracy), timestamp_(timestamp) {}

    Coordinate coordinate() const { return coordinate_; }
    // Radius in metres of the circle the true position lies in; negative when unknown.
    double horizontalAccuracy() const { return horizontalAccuracy_; }
    Date timestamp() const { return timestamp_; }
    // Metres along the surface between the two coordinates, on a sphere of the Earth's mean
    // radius (6,371,009 m): within about half a percent of the ellipsoid, plenty for places.
    double distanceFromLocation(const Location& other) const;

    friend bool operator==(const Location&, const Location&) = default;

  private:
    Coordinate coordinate_;
    double horizontalAccuracy_ = 0;
    Date timestamp_;
};

}  // namespace pf

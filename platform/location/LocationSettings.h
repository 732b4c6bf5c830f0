// What the system location source needs of the application's settings store, which
// implements it: Linux has no positioning service, so a position can only be configured.
#pragma once

#include <optional>

#include "platform/location/Location.h"

namespace pf {

class LocationSettings {
  public:
    virtual ~LocationSettings() = default;
    // The position this machine is at, or nullopt when none is configured.
    virtual std::optional<Coordinate> configuredPosition() const = 0;
};

}  // namespace pf

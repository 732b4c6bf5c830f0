// pf::Location's constructor for positions given by hand.
#include "platform/location/Location.h"

namespace pf {

Location::Location(double latitude, double longitude)
    : coordinate_{latitude, longitude}, horizontalAccuracy_(0), timestamp_(Date::now()) {}

}  // namespace pf

// Authorisation states, accuracy and error codes shared by the location manager, its sources
// and the geocoder.
#pragma once

#include <cstdint>

namespace pf {

// Whether the user lets this application locate them; the numbers are those callers store.
enum class AuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
};

// The desired accuracy that asks for the best the source can give.
inline constexpr double kLocationAccuracyBest = -1.0;

inline constexpr const char* kLocationErrorDomain = "kCLErrorDomain";

enum LocationErrorCode : int64_t {
    kLocationErrorLocationUnknown = 0,
    kLocationErrorDenied = 1,
    kLocationErrorNetwork = 2,
    kLocationErrorGeocodeFoundNoResult = 8,
};

}  // namespace pf

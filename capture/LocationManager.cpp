// LocationManager: the position fix, its geocoding and the location dictionaries.
#include "capture/LocationManager.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/dispatch/Fatal.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/location/Geocoder.h"
#include "platform/location/GeocodingService.h"

namespace {

// The manager's fields have no lock, so the entry points that touch the search or ask the geocoder
// call this first. A call from another thread goes to dispatchFatal with the operation's name in
// the message, instead of racing with the timer.
void requireMainThread(const char* operation) {
    if (!pf::RunLoop::main()->isCurrent()) {
        pf::dispatchFatal(std::string("LocationManager::") + operation +
                          " called off the main thread");
    }
}

// "%g" in the C locale, whatever locale the process runs in.
std::string shortestG(double value) {
    char buffer[64];
    // Precision 6 means six significant digits, not six decimals: -122.419416 gives "-122.419",
    // 48.85 stays "48.85", and 0.00001234 turns into "1.234e-05". Such a text is far shorter than
    // 64 bytes, so the error code needs no test.
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// Folds a missing text and an empty one into null, so callers test once. The pointer leads into
// the dictionary's own string and must not be kept longer than the dictionary.
const std::string* nonEmptyString(const pf::Value& dictionary, std::string_view key) {
    const std::string* text = dictionary[key].string();
    return text && !text->empty() ? text : nullptr;
}

}  // namespace

LocationManager& LocationManager::sharedManager() {
    // Never destroyed: timers and answers may still name it while the process exits.
    static LocationManager* shared = new LocationManager;
    return *shared;
}

// Tests for the two refusals, not for Authorized, so every other status passes. The status
// callback further down is stricter: it announces anything that is not Authorized.
bool LocationManager::isAuthorized() {
    pf::AuthorizationStatus status = pf::LocationManager::authorizationStatus();
    return status != pf::AuthorizationStatus::Restricted &&
           status != pf::AuthorizationStatus::Denied;
}

pf::Value LocationManager::getLocationDictionary() {
    return sharedManager().locationDictionary();
}

pf::Value LocationManager::locationDictionary() const {
    requireMainThread("getLocationDictionary");
    pf::Value location = pf::Value::Dictionary{};
    location.set(kPlaceNameKey, placeName_);
    location.set(kLocalityKey, locality_);
    location.set(kAdministrativeAreaKey, administrativeArea_);
    // country_ outlives the fix it came from, so placeKnown_ has to vouch for it. Without that
    // test a new position, not yet geocoded, would be stored with the previous position's country.
    if (placeKnown_ && country_ && !country_->empty()) {
        location.set(kCountryKey, *country_);
    }
    // Zero is a real coordinate, so hasFix_, not the values, tells a position at 0, 0 from the
    // zeros startWithTimeout leaves.
    if (hasFix_) {
        location.set(kLatitudeKey, latitude_);
        location.set(kLongitudeKey, longitude_);
    }
    return location;
}

std::string LocationManager::placeName(const pf::Value& location) {
    const std::string* country = nonEmptyString(location, kCountryKey);
    std::string text = country ? *country : "";
    // Works from the widest part inwards and puts each part in front. "France", then "Paris", then
    // "Louvre" grows to "Paris, France" and "Louvre, Paris, France"; an absent administrative area
    // leaves no stray comma.
    for (const char* key : {kAdministrativeAreaKey, kLocalityKey, kPlaceNameKey}) {
        if (const std::string* part = nonEmptyString(location, key)) {
            text = text.empty() ? *part : *part + ", " + text;
        }
    }
    if (!text.empty()) {
        return text;
    }
    auto latitude = location[kLatitudeKey].number();
    auto longitude = location[kLongitudeKey].number();
    // Both numbers are required, and longitude comes first: longitude 2.35 with latitude 48.85
    // reads "2.35°, 48.85°".
    if (latitude && longitude) {
        return shortestG(*longitude) + "\u00B0, " + shortestG(*latitude) + "\u00B0";
    }
    return "";
}

pf::Value LocationManager::placemarkToLocationDictionary(const pf::Placemark& placemark) {
    pf::Value location = pf::Value::Dictionary{};
    pf::Coordinate coordinate;
    // The coordinate keys are written even for a placemark without a location; they then hold what
    // a default pf::Coordinate holds. The names below differ: an absent one leaves its key out,
    // where locationDictionary() writes "".
    if (placemark.location) {
        coordinate = placemark.location->coordinate();
    }
    location.set(kLatitudeKey, coordinate.latitude);
    location.set(kLongitudeKey, coordinate.longitude);
    // The place name here is the street of the address, whereas a search takes the placemark's own
    // name in placemarkArrived.
    if (const std::string* street = placemark.addressDictionary["Street"].string()) {
        location.set(kPlaceNameKey, *street);
    }
    if (placemark.locality) {
        location.set(kLocalityKey, *placemark.locality);
    }
    if (placemark.administrativeArea) {
        location.set(kAdministrativeAreaKey, *placemark.administrativeArea);
    }
    if (placemark.country) {
        location.set(kCountryKey, *placemark.country);
    }
    return location;
}

void LocationManager::addressLookup(const std::string& address) {
    sharedManager().lookUpAddress(address);
}

void LocationManager::reverseGeoLookup(double longitude, double latitude) {
    sharedManager().lookUpPosition(longitude, latitude);
}

bool LocationManager::isGeocodingAvailable() {
    return pf::GeocodingService::installed()->isAvailable();
}

void LocationManager::lookUpAddress(const std::string& address) {
    requireMainThread("addressLookup");
    // The geocoder is a temporary and the caller's string may be gone when the answer comes, so
    // the callback holds its own copy of the address. Capturing `this` is fine because the one
    // manager is never destroyed.
    pf::Geocoder().geocodeAddressString(
        address,
        [this, address](const std::vector<pf::Placemark>& placemarks, const pf::Error* error) {
            pf::Value userInfo = pf::Value::Dictionary{{kLookupAddressKey, pf::Value(address)}};
            // A lookup that succeeds but finds nothing still sets an empty array, so listeners can
            // tell it from a failure by the presence of kPlacemarksKey.
            if (!error) {
                pf::Value::Array list;
                for (const pf::Placemark& placemark : placemarks) {
                    list.push_back(placemark.toValue());
                }
                userInfo.set(kPlacemarksKey, std::move(list));
            }
            pf::NotificationCenter::defaultCenter().post(kAddressLookupDoneNotification, this,
                                                         std::move(userInfo));
        });
}

void LocationManager::lookUpPosition(double longitude, double latitude) {
    requireMainThread("reverseGeoLookup");
    // Mind the order: this method takes longitude first, pf::Location latitude first. The answer
    // goes straight into the notification and leaves the stored fix and fixNumber_ alone, so a
    // lookup can run beside a search.
    pf::Geocoder().reverseGeocodeLocation(
        pf::Location(latitude, longitude),
        [this](const std::vector<pf::Placemark>& placemarks, const pf::Error* error) {
            if (error || placemarks.empty()) {
                return;
            }
            pf::NotificationCenter::defaultCenter().post(
                kReverseGeoLookupDoneNotification, this,
                placemarkToLocationDictionary(placemarks.front()));
        });
}

void LocationManager::start() {
    startWithTimeout(kDefaultTimeout);
}

void LocationManager::startWithTimeout(double seconds) {
    requireMainThread("startWithTimeout");
    // A timer left from an earlier search would cut this one short: restarted after 10 of 15
    // seconds, the new search would end 5 seconds later.
    if (timer_) {
        timer_->invalidate();
    }
    timer_ = pf::RunLoop::main()->scheduleTimer(seconds, false, [this] { timerTimeout(); });
    isSearching_ = true;
    forgetPlace();
    horzAccuracy_ = latitude_ = longitude_ = 0;
    // Must be cleared with the coordinates, or a first position at 0, 0 with accuracy 0 would pass
    // for a repeat and be dropped.
    hasFix_ = false;
    ++fixNumber_;  // answers for the previous search no longer count
    if (!locationManager_) {
        locationManager_ = std::make_unique<pf::LocationManager>();
        locationManager_->setDelegate(this);
        locationManager_->setDesiredAccuracy(pf::kLocationAccuracyBest);
    }
    locationManager_->startUpdatingLocation();
}

// Posts nothing and keeps both the fix and fixNumber_, so a geocoding answer still on its way is
// accepted after the search has stopped. Harmless when no search runs.
void LocationManager::stop() {
    requireMainThread("stop");
    isSearching_ = false;
    if (timer_) {
        timer_->invalidate();
        timer_ = nullptr;
    }
    if (locationManager_) {
        locationManager_->stopUpdatingLocation();
    }
}

void LocationManager::timerTimeout() {
    // Running out of time is a normal end: listeners are told and read whatever was stored so far,
    // perhaps a coarse fix or none.
    if (isSearching_) {
        postLocationFound();
    }
    stop();
}

void LocationManager::locationManagerDidUpdateToLocation(
    pf::LocationManager& /*manager*/, const pf::Location& newLocation,
    const std::optional<pf::Location>& /*oldLocation*/) {
    // Negative for a position measured in the past: one taken 45 seconds ago gives -45. The
    // absolute value also rejects timestamps too far ahead of the clock; exactly 30 passes.
    double age = newLocation.timestamp().timeIntervalSince(pf::Date::now());
    if (std::fabs(age) > kMaximumFixAge) {
        return;
    }
    bool isFinal = newLocation.horizontalAccuracy() <= kFinalAccuracy;
    if (isFinal) {
        stop();
    }
    pf::Coordinate coordinate = newLocation.coordinate();
    // Storing a repeat would wipe the names and geocode the same spot again. Dropping it loses no
    // announcement: its accuracy equals the stored one, so if this is final, the stored fix was
    // final too and its answer will post.
    if (hasFix_ && coordinate.latitude == latitude_ && coordinate.longitude == longitude_ &&
        newLocation.horizontalAccuracy() == horzAccuracy_) {
        return;
    }
    storeFix(newLocation, isFinal);
}

void LocationManager::storeFix(const pf::Location& location, bool isFinal) {
    longitude_ = location.coordinate().longitude;
    latitude_ = location.coordinate().latitude;
    horzAccuracy_ = location.horizontalAccuracy();
    hasFix_ = true;
    // The names found for the previous position do not describe this one.
    forgetPlace();
    // Numbered before asking, and captured by value. If positions 5 and 6 are both being geocoded,
    // the answer to 5 finds fixNumber_ at 6 and is ignored, in whatever order they arrive.
    std::uint64_t fix = ++fixNumber_;
    pf::Geocoder().reverseGeocodeLocation(
        location,
        [this, fix, isFinal](const std::vector<pf::Placemark>& placemarks, const pf::Error* error) {
            placemarkArrived(fix, isFinal,
                             error || placemarks.empty() ? nullptr : &placemarks.front());
        });
}

void LocationManager::placemarkArrived(std::uint64_t fix, bool isFinal,
                                       const pf::Placemark* placemark) {
    if (fix != fixNumber_) {
        return;  // a newer position or search replaced the one asked about
    }
    if (placemark) {
        // A coarse fix is good enough for the town but could name the wrong building, so its place
        // name stays empty.
        placeName_ = isFinal ? placemark->name.value_or("") : "";
        locality_ = placemark->locality.value_or("");
        administrativeArea_ = placemark->administrativeArea.value_or("");
        country_ = placemark->country;
        placeKnown_ = true;
    }
    // Without a place the fix still ends: nothing else would end it once updates stopped.
    if (isFinal) {
        postLocationFound();
    }
}

// country_ is left as it is because country() serves the last known one; placeKnown_ alone keeps
// it out of the dictionary.
void LocationManager::forgetPlace() {
    placeName_.clear();
    locality_.clear();
    administrativeArea_.clear();
    placeKnown_ = false;
}

// Announces without stopping: the timer and the updates run on, so one search can post "location
// found" more than once.
void LocationManager::locationManagerDidFailWithError(pf::LocationManager& /*manager*/,
                                                      const pf::Error& /*error*/) {
    postLocationFound();
}

void LocationManager::locationManagerDidChangeAuthorizationStatus(pf::LocationManager& /*manager*/,
                                                                  pf::AuthorizationStatus status) {
    if (status != pf::AuthorizationStatus::Authorized) {
        postLocationFound();
    }
}

// Carries no user info; listeners read the result from the sender or from getLocationDictionary().
void LocationManager::postLocationFound() {
    pf::NotificationCenter::defaultCenter().post(kLocationFoundNotification, this);
}

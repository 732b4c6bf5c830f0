// LocationManager: finds where the user is when an entry is written (one fix at a time, with
// a timeout), names the place by reverse geocoding, and builds and displays the location
// dictionaries that entries store. Results are notifications with the shared manager as
// sender. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/location/LocationManager.h"
#include "platform/location/Placemark.h"

class LocationManager : private pf::LocationManagerDelegate {
  public:
    // Notifications.
    static constexpr const char* kLocationFoundNotification = "location found";
    static constexpr const char* kAddressLookupDoneNotification = "address lookup done";
    static constexpr const char* kReverseGeoLookupDoneNotification = "reverse geo lookup done";
    // The user info key of "address lookup done": an array of pf::Placemark::toValue().
    static constexpr const char* kPlacemarksKey = "placemarks";
    // The user info key of "address lookup done", on success and failure alike: the text the
    // answer is for, so a screen can drop answers to texts it no longer shows.
    static constexpr const char* kLookupAddressKey = "VLLookupAddress";
    // Location dictionary keys.
    static constexpr const char* kPlaceNameKey = "Place Name";
    static constexpr const char* kLocalityKey = "Locality";
    static constexpr const char* kAdministrativeAreaKey = "Administrative Area";
    static constexpr const char* kCountryKey = "Country";
    static constexpr const char* kLatitudeKey = "Latitude";
    static constexpr const char* kLongitudeKey = "Longitude";
    static constexpr const char* kFoursquareIDKey = "Foursquare ID";

    static constexpr double kDefaultTimeout = 15.0;
    // A fix this accurate (metres) ends the search and may name the exact place.
    static constexpr double kFinalAccuracy = 10.0;
    // Positions measured further from now than this (seconds) are stale or bogus.
    static constexpr double kMaximumFixAge = 30.0;

    static LocationManager& sharedManager();

    // False only when the user restricted or denied location.
    static bool isAuthorized();
    // The shared manager's fix: the place strings ("" when unknown), "Country" only when the
    // fix's place names one, "Latitude" and "Longitude" only once a position was taken.
    static pf::Value getLocationDictionary();
    // The display text: place name, locality, administrative area, country, empty parts left
    // out; else "<longitude>°, <latitude>°"; else "".
    static std::string placeName(const pf::Value& location);
    static pf::Value placemarkToLocationDictionary(const pf::Placemark& placemark);
    // Posts "address lookup done" with {"placemarks": [...], "VLLookupAddress": address}, or
    // with the address alone on failure.
    static void addressLookup(const std::string& address);
    // Posts "reverse geo lookup done" with the first place's dictionary; nothing on failure.
    static void reverseGeoLookup(double longitude, double latitude);
    // False when no geocoding service is set up: both lookups above would fail unasked.
    static bool isGeocodingAvailable();

    // A fix with the default timeout.
    void start();
    // Forgets the stored fix and searches until a fix of kFinalAccuracy or the timeout.
    void startWithTimeout(double seconds);
    void stop();

    bool isSearching() const { return isSearching_; }
    const std::string& placeName() const { return placeName_; }
    const std::string& locality() const { return locality_; }
    const std::string& administrativeArea() const { return administrativeArea_; }
    // The last geocoded country, kept across fixes.
    const std::optional<std::string>& country() const { return country_; }
    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }
    double horzAccuracy() const { return horzAccuracy_; }

  private:
    LocationManager() = default;

    void locationManagerDidUpdateToLocation(
        pf::LocationManager& manager, const pf::Location& newLocation,
        const std::optional<pf::Location>& oldLocation) override;
    void locationManagerDidFailWithError(pf::LocationManager& manager,
                                         const pf::Error& error) override;
    void locationManagerDidChangeAuthorizationStatus(pf::LocationManager& manager,
                                                     pf::AuthorizationStatus status) override;

    void timerTimeout();
    void storeFix(const pf::Location& location, bool isFinal);
    void placemarkArrived(std::uint64_t fix, bool isFinal, const pf::Placemark* placemark);
    void forgetPlace();
    void postLocationFound();
    void lookUpAddress(const std::string& address);
    void lookUpPosition(double longitude, double latitude);
    pf::Value locationDictionary() const;

    std::string placeName_;
    std::string locality_;
    std::string administrativeArea_;
    std::optional<std::string> country_;
    double latitude_ = 0;
    double longitude_ = 0;
    double horzAccuracy_ = 0;
    bool isSearching_ = false;
    // Whether the coordinates and the place strings belong to a position of this search.
    bool hasFix_ = false;
    bool placeKnown_ = false;
    // Counts stored positions, so an answer for an older one is recognised.
    std::uint64_t fixNumber_ = 0;
    std::unique_ptr<pf::LocationManager> locationManager_;
    std::shared_ptr<pf::RunLoopTimer> timer_;
};

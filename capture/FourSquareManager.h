// FourSquareManager: nearby venues, and a check-in with an optional photo upload that reports
// its progress on the overlay. Callbacks run on the main thread, exactly once per call.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

class FourSquareManager {
  public:
    static constexpr const char* kSearchVersion = "20120501";
    static constexpr const char* kCheckInVersion = "20120702";
    static constexpr const char* kHUDIcon = "hud-icon-foursquare.png";
    // The overlay's hide delay, which the check-in's callback waits for too.
    static constexpr double kResultDelay = 2.0;

    using VenuesCallback = std::function<void(const std::optional<pf::Value>& venues)>;
    using CheckInCallback = std::function<void(bool succeeded)>;

    // Whether venues can be asked for: the service's address and either the user's token or
    // the application's credentials.
    static bool canListVenues();
    // The "venues" array of the answer; nullopt on any failure, and at once (nothing sent)
    // when neither a user token nor the application's credentials are set.
    static void listLocalVenuesOfLat(double latitude, double longitude,
                                     const std::optional<std::string>& query,
                                     VenuesCallback callback);
    // Checks in, then uploads the photo to the new check-in when one is given.
    static void checkInAtPlace(const std::string& venueID, const std::string& token, bool isPrivate,
                               std::shared_ptr<pf::Image> photo, CheckInCallback callback);
};

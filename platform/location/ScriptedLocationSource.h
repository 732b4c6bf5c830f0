// pf::ScriptedLocationSource: a location source for tests that plays scripted positions,
// errors and authorisation changes on the main run loop at pf::Clock times.
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "platform/location/LocationSource.h"

namespace pf {

class ScriptedLocationSource : public LocationSource {
  public:
    explicit ScriptedLocationSource(AuthorizationStatus status = AuthorizationStatus::Authorized);
    ~ScriptedLocationSource() override;

    // Positions and errors reach the managers whose updates run. Each comes `delay` seconds
    // after it is scripted, or after updates start when none run yet; stopping the last
    // manager's updates drops those not yet delivered.
    // The position is measured `timestampOffset` seconds from the moment it is delivered.
    void scriptUpdate(double delay, Coordinate coordinate, double horizontalAccuracy,
                      double timestampOffset = 0);
    void scriptError(double delay, Error error);
    // Takes effect `delay` seconds from now, updates running or not; delegates hear of it
    // only when the status differs from the current one.
    void scriptAuthorizationChange(double delay, AuthorizationStatus status);

    AuthorizationStatus authorizationStatus() override { return status_; }
    void startUpdates(LocationManager& manager) override;
    void stopUpdates(LocationManager& manager) override;

    // Whether some manager's updates run, and how often updates were started.
    bool isUpdating() const { return !updating_.empty(); }
    int startCount() const { return startCount_; }

  private:
    struct Update {
        Coordinate coordinate;
        double horizontalAccuracy;
        double timestampOffset;
    };
    struct Event {
        double delay;
        std::variant<Update, Error> what;
    };

    void arm(Event event);
    void fire(const Event& event);
    bool isUpdating(LocationManager* manager) const;

    AuthorizationStatus status_;
    std::vector<Event> held_;  // waiting for updates to start
    std::vector<LocationManager*> updating_;
    std::shared_ptr<int> armed_;  // replaced when updates stop, which drops armed events
    std::shared_ptr<int> alive_;
    int startCount_ = 0;
};

}  // namespace pf

// pf::LocationManager: position updates and authorisation changes from the installed
// location source, told to a delegate on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/location/Location.h"
#include "platform/location/LocationConstants.h"

namespace pf {

class LocationManager;
class LocationSource;

class LocationManagerDelegate {
  public:
    virtual ~LocationManagerDelegate() = default;
    // A new position; `oldLocation` is the one delivered before it, if any.
    virtual void locationManagerDidUpdateToLocation(
        LocationManager& /*manager*/, const Location& /*newLocation*/,
        const std::optional<Location>& /*oldLocation*/) {}
    virtual void locationManagerDidFailWithError(LocationManager& /*manager*/,
                                                 const Error& /*error*/) {}
    // Only on a change, never for the status a manager finds when it is made.
    virtual void locationManagerDidChangeAuthorizationStatus(LocationManager& /*manager*/,
                                                             AuthorizationStatus /*status*/) {}
};

// Main thread only.
class LocationManager {
  public:
    LocationManager();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // The status of the installed source.
    static AuthorizationStatus authorizationStatus();

    // Not retained; nullptr for none.
    void setDelegate(LocationManagerDelegate* delegate) { delegate_ = delegate; }
    LocationManagerDelegate* delegate() const { return delegate_; }
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
    double desiredAccuracy() const { return desiredAccuracy_; }

    // Updates come from the source installed when they start, until they stop.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdatingLocation() const { return source_ != nullptr; }
    // The last position delivered.
    const std::optional<Location>& location() const { return location_; }

  private:
    friend class LocationSource;
    static std::vector<LocationManager*>& liveManagers();
    static void requireMainThread(const char* operation);

    void receiveUpdate(const Location& location);
    void receiveError(const Error& error);
    void receiveAuthorizationChange(AuthorizationStatus status);

    LocationManagerDelegate* delegate_ = nullptr;
    double desiredAccuracy_ = kLocationAccuracyBest;
    std::shared_ptr<LocationSource> source_;
    std::optional<Location> location_;
};

}  // namespace pf

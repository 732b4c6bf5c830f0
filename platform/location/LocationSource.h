// pf::LocationSource: where positions come from. One source is installed for the process: the
// system's by default, a scripted one in tests. Sources deliver on the main run loop.
#pragma once

#include <memory>

#include "platform/foundation/Error.h"
#include "platform/location/Location.h"
#include "platform/location/LocationConstants.h"

namespace pf {

class LocationManager;

class LocationSource {
  public:
    virtual ~LocationSource() = default;

    virtual AuthorizationStatus authorizationStatus() = 0;
    // Begins delivering positions and errors to `manager` until stopUpdates(manager).
    virtual void startUpdates(LocationManager& manager) = 0;
    virtual void stopUpdates(LocationManager& manager) = 0;

    // Installs `source` for the process; nullptr goes back to the system's.
    static void install(std::shared_ptr<LocationSource> source);
    static std::shared_ptr<LocationSource> installed();

  protected:
    // Main thread only.
    static void deliverUpdate(LocationManager& manager, const Location& location);
    static void deliverError(LocationManager& manager, const Error& error);
    // Tells every live manager's delegate; call only when the status really changed.
    static void deliverAuthorizationChange(AuthorizationStatus status);
};

}  // namespace pf

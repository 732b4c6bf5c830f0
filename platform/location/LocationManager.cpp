// pf::LocationManager: the bookkeeping between a delegate and the installed source.
#include "platform/location/LocationManager.h"

#include <algorithm>
#include <string>

#include "platform/dispatch/Fatal.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/location/LocationSource.h"

namespace pf {

// Connects a delegate to the installed source and keeps each manager in a process-wide list while
// it lives. Starting takes a shared reference to the source and registers with it; stopping or
// destruction withdraws from that same source. Events come back through the receive methods and go
// on to the delegate, if one is set.
std::vector<LocationManager*>& LocationManager::liveManagers() {
    // Never destroyed: a manager may outlive static destruction order.
    static auto* managers = new std::vector<LocationManager*>;
    return *managers;
}

void LocationManager::requireMainThread(const char* operation) {
    if (!RunLoop::main()->isCurrent()) {
        dispatchFatal(std::string("LocationManager::") + operation + " called off the main thread");
    }
}

LocationManager::LocationManager() {
    requireMainThread("LocationManager");
    liveManagers().push_back(this);
}

LocationManager::~LocationManager() {
    stopUpdatingLocation();
    auto& managers = liveManagers();
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
}

AuthorizationStatus LocationManager::authorizationStatus() {
    return LocationSource::installed()->authorizationStatus();
}

void LocationManager::startUpdatingLocation() {
    requireMainThread("startUpdatingLocation");
    if (source_) {
        return;
    }
    // Held from here on, so a later install() does not change which source this manager stops.
    source_ = LocationSource::installed();
    source_->startUpdates(*this);
}

void LocationManager::stopUpdatingLocation() {
    requireMainThread("stopUpdatingLocation");
    // The move empties source_ before the call, so a nested stop finds nothing to do, while the
    // local keeps the source alive until stopUpdates() returns.
    if (auto source = std::move(source_)) {
        source->stopUpdates(*this);
    }
}

void LocationManager::receiveUpdate(const Location& location) {
    // location_ already holds the new position when the delegate is told; old is nullopt on the
    // first update.
    std::optional<Location> old = std::exchange(location_, location);
    if (delegate_) {
        delegate_->locationManagerDidUpdateToLocation(*this, location, old);
    }
}

void LocationManager::receiveError(const Error& error) {
    if (delegate_) {
        delegate_->locationManagerDidFailWithError(*this, error);
    }
}

void LocationManager::receiveAuthorizationChange(AuthorizationStatus status) {
    if (delegate_) {
        delegate_->locationManagerDidChangeAuthorizationStatus(*this, status);
    }
}

}  // namespace pf

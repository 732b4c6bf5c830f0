// pf::LocationSource: the installed source and delivery into managers.
#include "platform/location/LocationSource.h"

#include <algorithm>
#include <mutex>

#include "platform/location/LocationManager.h"
#include "platform/location/SystemLocationSource.h"

namespace pf {

namespace {

// Holds the one source of the process under a mutex and passes events into the managers' private
// receive methods, which LocationSource may call as a friend. Installing replaces the pointer;
// asking for it creates a SystemLocationSource when the slot is empty. Authorisation changes go to
// the live managers, whether or not they are updating.
struct InstalledSource {
    std::mutex mutex;
    std::shared_ptr<LocationSource> source;
};

InstalledSource& installedSourceState() {
    static auto* state = new InstalledSource;
    return *state;
}

}  // namespace

void LocationSource::install(std::shared_ptr<LocationSource> source) {
    InstalledSource& state = installedSourceState();
    std::lock_guard lock(state.mutex);
    // A manager that is already updating keeps its own reference to the previous source.
    state.source = std::move(source);
}

std::shared_ptr<LocationSource> LocationSource::installed() {
    InstalledSource& state = installedSourceState();
    std::lock_guard lock(state.mutex);
    if (!state.source) {
        state.source = std::make_shared<SystemLocationSource>();
    }
    return state.source;
}

void LocationSource::deliverUpdate(LocationManager& manager, const Location& location) {
    manager.receiveUpdate(location);
}

void LocationSource::deliverError(LocationManager& manager, const Error& error) {
    manager.receiveError(error);
}

void LocationSource::deliverAuthorizationChange(AuthorizationStatus status) {
    // A delegate may destroy another manager while it is told.
    std::vector<LocationManager*> managers = LocationManager::liveManagers();
    for (LocationManager* manager : managers) {
        // Read afresh on each turn, and the pointer is only compared until found. Managers made
        // during the loop are not told.
        const auto& live = LocationManager::liveManagers();
        if (std::find(live.begin(), live.end(), manager) != live.end()) {
            manager->receiveAuthorizationChange(status);
        }
    }
}

}  // namespace pf

// pf::SystemLocationSource: a configured position or a refusal, delivered on the main run loop.
#include "platform/location/SystemLocationSource.h"

#include <algorithm>
#include <atomic>

#include "platform/location/MainDelivery.h"

namespace pf {

namespace {

// Answers a start of updates with at most one event on the main run loop: the configured position
// if there is one, else a refusal. gSettings is shared by all instances and read afresh on each
// query, so the status follows the settings store. updating_ records who still wants the answer
// when the queued block runs.
std::atomic<const LocationSettings*> gSettings{nullptr};

}  // namespace

SystemLocationSource::SystemLocationSource() : alive_(std::make_shared<int>()) {}

SystemLocationSource::~SystemLocationSource() = default;

// The raw pointer must stay valid until it is replaced or cleared.
void SystemLocationSource::setSettings(const LocationSettings* settings) {
    gSettings.store(settings);
}

std::optional<Coordinate> SystemLocationSource::configuredPosition() {
    const LocationSettings* settings = gSettings.load();
    return settings ? settings->configuredPosition() : std::nullopt;
}

AuthorizationStatus SystemLocationSource::authorizationStatus() {
    return configuredPosition() ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
}

void SystemLocationSource::startUpdates(LocationManager& manager) {
    if (std::find(updating_.begin(), updating_.end(), &manager) == updating_.end()) {
        updating_.push_back(&manager);
    }
    LocationManager* target = &manager;
    // Read now and captured, so a settings change before the block runs does not alter this
    // answer.
    std::optional<Coordinate> position = configuredPosition();
    detail::deliverOnMain(0, alive_, [this, target, position] {
        // target is only compared until found: a manager that stopped in the meantime is no longer
        // listed and is not touched.
        if (std::find(updating_.begin(), updating_.end(), target) == updating_.end()) {
            return;
        }
        if (position) {
            deliverUpdate(*target, Location(*position, kConfiguredAccuracy, Date::now()));
        } else {
            deliverError(*target, Error(kLocationErrorDomain, kLocationErrorDenied,
                                        "Location services are not available",
                                        "No position is configured for this computer."));
        }
    });
}

void SystemLocationSource::stopUpdates(LocationManager& manager) {
    updating_.erase(std::remove(updating_.begin(), updating_.end(), &manager), updating_.end());
}

}  // namespace pf

// pf::ScriptedLocationSource: scripted events, armed on the main run loop through pf::Clock.
#include "platform/location/ScriptedLocationSource.h"

#include <algorithm>

#include "platform/location/MainDelivery.h"

namespace pf {

// Plays scripted events to the updating managers by queueing them on the main run loop. Positions
// and errors wait in held_ until a first manager starts and are then armed; authorisation changes
// are queued at once. Two tokens guard the queued blocks: alive_ expires with this object, and
// armed_ is replaced when no manager is left. What survives reaches fire(), which delivers to the
// managers still in updating_.
ScriptedLocationSource::ScriptedLocationSource(AuthorizationStatus status)
    : status_(status), armed_(std::make_shared<int>()), alive_(std::make_shared<int>()) {}

ScriptedLocationSource::~ScriptedLocationSource() = default;

void ScriptedLocationSource::scriptUpdate(double delay, Coordinate coordinate,
                                          double horizontalAccuracy, double timestampOffset) {
    Event event{delay, Update{coordinate, horizontalAccuracy, timestampOffset}};
    if (isUpdating()) {
        arm(std::move(event));
    } else {
        held_.push_back(std::move(event));
    }
}

void ScriptedLocationSource::scriptError(double delay, Error error) {
    Event event{delay, std::move(error)};
    if (isUpdating()) {
        arm(std::move(event));
    } else {
        held_.push_back(std::move(event));
    }
}

void ScriptedLocationSource::scriptAuthorizationChange(double delay, AuthorizationStatus status) {
    detail::deliverOnMain(delay, alive_, [this, status] {
        // Compared when the block runs, not when it is scripted: of two changes to Denied in a
        // row, the second says nothing.
        if (status != status_) {
            status_ = status;
            deliverAuthorizationChange(status);
        }
    });
}

void ScriptedLocationSource::startUpdates(LocationManager& manager) {
    // Counts repeated starts by the same manager too.
    ++startCount_;
    if (isUpdating(&manager)) {
        return;
    }
    updating_.push_back(&manager);
    if (updating_.size() == 1) {
        // Delays begin now: an event scripted with a delay of 2 and held for 5 seconds arrives 2
        // seconds after this start. Managers that join later arm nothing again.
        std::vector<Event> held = std::move(held_);
        held_.clear();
        for (Event& event : held) {
            arm(std::move(event));
        }
    }
}

void ScriptedLocationSource::stopUpdates(LocationManager& manager) {
    updating_.erase(std::remove(updating_.begin(), updating_.end(), &manager), updating_.end());
    if (updating_.empty()) {
        // The weak copies in queued blocks expire with the old token, and a later start does not
        // revive them.
        armed_ = std::make_shared<int>();
    }
}

void ScriptedLocationSource::arm(Event event) {
    // Both tokens: a stop drops the event, and so does the end of this source.
    std::weak_ptr<int> armed = armed_;
    detail::deliverOnMain(event.delay, alive_, [this, armed, event = std::move(event)] {
        if (armed.lock()) {
            fire(event);
        }
    });
}

void ScriptedLocationSource::fire(const Event& event) {
    std::vector<LocationManager*> managers = updating_;
    for (LocationManager* manager : managers) {
        if (!isUpdating(manager)) {
            continue;  // stopped by an earlier delegate call
        }
        if (const auto* update = std::get_if<Update>(&event.what)) {
            // An offset of -10 gives a reading that is already ten seconds old on arrival.
            deliverUpdate(*manager,
                          Location(update->coordinate, update->horizontalAccuracy,
                                   Date::now().addingTimeInterval(update->timestampOffset)));
        } else {
            deliverError(*manager, std::get<Error>(event.what));
        }
    }
}

bool ScriptedLocationSource::isUpdating(LocationManager* manager) const {
    return std::find(updating_.begin(), updating_.end(), manager) != updating_.end();
}

}  // namespace pf

/*
 * Feeds managers from Qt Positioning, with a configured position taking precedence and a refusal
 * when neither is to be had. The Qt source is made on demand by source(), which also connects its
 * signals, and it serves all the managers in updating_. An error other than a timeout sets
 * refused_, after which status queries and new starts no longer rely on it. Managers answered by
 * configured_ are held in that object's own list instead.
 */
#include "platform/location/LocationSourcePositioning.h"

#include <QFile>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/location/LocationManager.h"

namespace pf {

namespace {

bool systemBusAvailable() {
    // An empty variable counts as unset and falls through to the socket paths.
    if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address && *address) {
        return true;
    }
    std::error_code ignored;
    return std::filesystem::exists("/run/dbus/system_bus_socket", ignored) ||
           std::filesystem::exists("/var/run/dbus/system_bus_socket", ignored);
}

}  // namespace

// Defined here because the header only forward-declares QGeoPositionInfoSource, and unique_ptr
// needs the complete type to delete it.
PositioningLocationSource::PositioningLocationSource() = default;

// Stops the source before the members go: the connected lambdas read updating_, which is declared
// after source_ and so destroyed before it.
PositioningLocationSource::~PositioningLocationSource() {
    if (source_) {
        source_->stopUpdates();
    }
}

std::shared_ptr<PositioningLocationSource> PositioningLocationSource::replayingNMEALog(
    const std::string& path) {
    auto source = std::make_shared<PositioningLocationSource>();
    source->nmeaPath_ = path;
    return source;
}

QGeoPositionInfoSource* PositioningLocationSource::source() {
    if (looked_) {
        return source_.get();
    }
    // Set before the attempt, so a failure is remembered too: later calls return nullptr without
    // trying or logging again.
    looked_ = true;
    if (!nmeaPath_.empty()) {
        auto nmea =
            std::make_unique<QNmeaPositionInfoSource>(QNmeaPositionInfoSource::SimulationMode);
        // Parented to nmea, so the file is deleted with the source that reads it, or at the end of
        // this block when it cannot be opened.
        auto* file = new QFile(QString::fromStdString(nmeaPath_), nmea.get());
        if (file->open(QIODevice::ReadOnly)) {
            nmea->setDevice(file);
            source_ = std::move(nmea);
        } else {
            log("Location: the NMEA log %s cannot be read", nmeaPath_.c_str());
        }
    } else if (systemBusAvailable()) {
        source_.reset(QGeoPositionInfoSource::createDefaultSource(nullptr));
    } else {
        // The desktop's service answers on the system bus; without one there is no service,
        // and asking would wait for an answer that never comes.
        log("Location: no system bus, so no location service");
    }
    if (source_) {
        connectSource();
    }
    return source_.get();
}

bool PositioningLocationSource::hasPositioningSource() {
    return source() != nullptr;
}

void PositioningLocationSource::connectSource() {
    QObject::connect(
        source_.get(), &QGeoPositionInfoSource::positionUpdated,
        [this](const QGeoPositionInfo& info) {
            if (!info.isValid()) {
                return;
            }
            QGeoCoordinate c = info.coordinate();
            double accuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                  ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                  : 0;
            // Milliseconds become seconds with the fraction kept, so 1500 gives 1.5; a reading
            // without a valid time is stamped with the current one.
            Date when = info.timestamp().isValid()
                            ? Date::fromUnixTime(info.timestamp().toMSecsSinceEpoch() / 1000.0)
                            : Date::now();
            Location location({c.latitude(), c.longitude()}, accuracy, when);
            // A copy: a delegate may stop updates inside its callback.
            std::vector<LocationManager*> targets = updating_;
            for (LocationManager* manager : targets) {
                if (std::find(updating_.begin(), updating_.end(), manager) != updating_.end()) {
                    deliverUpdate(*manager, location);
                }
            }
        });
    QObject::connect(source_.get(), &QGeoPositionInfoSource::errorOccurred,
                     [this](QGeoPositionInfoSource::Error error) {
                         // A timeout only means that no position came in time, so it is not taken
                         // as a refusal.
                         if (error == QGeoPositionInfoSource::NoError ||
                             error == QGeoPositionInfoSource::UpdateTimeoutError) {
                             return;
                         }
                         // No service, or one that refuses us: location is denied from now on.
                         const bool changed = !refused_;
                         // Set before the callbacks, so a delegate that starts updates from one of
                         // them is already answered by configured_. A second error reaches the
                         // managers again but announces no change.
                         refused_ = true;
                         std::vector<LocationManager*> targets = updating_;
                         for (LocationManager* manager : targets) {
                             refuse(*manager, "The desktop's location service is not available.");
                         }
                         if (changed) {
                             deliverAuthorizationChange(AuthorizationStatus::Denied);
                         }
                     });
}

// May create the Qt source as a side effect. Without a configured position, Authorized only says
// that a source exists and has not refused, not that a position has arrived.
AuthorizationStatus PositioningLocationSource::authorizationStatus() {
    if (configured_.authorizationStatus() == AuthorizationStatus::Authorized) {
        return AuthorizationStatus::Authorized;
    }
    if (refused_ || !source()) {
        return AuthorizationStatus::Denied;
    }
    return AuthorizationStatus::Authorized;
}

void PositioningLocationSource::refuse(LocationManager& manager, const std::string& reason) {
    deliverError(manager, Error(kLocationErrorDomain, kLocationErrorDenied,
                                "Location services are not available", reason));
}

void PositioningLocationSource::startUpdates(LocationManager& manager) {
    if (configured_.authorizationStatus() == AuthorizationStatus::Authorized) {
        configured_.startUpdates(manager);
        return;
    }
    QGeoPositionInfoSource* positioning = source();
    if (!positioning || refused_) {
        // Answered as the configured-position source answers: a refusal, on the main loop.
        configured_.startUpdates(manager);
        return;
    }
    if (std::find(updating_.begin(), updating_.end(), &manager) == updating_.end()) {
        updating_.push_back(&manager);
    }
    positioning->startUpdates();
}

void PositioningLocationSource::stopUpdates(LocationManager& manager) {
    // Which list holds the manager depends on the state when it started, so both are cleared.
    configured_.stopUpdates(manager);
    updating_.erase(std::remove(updating_.begin(), updating_.end(), &manager), updating_.end());
    // The Qt source is shared: with two managers updating, stopping the first leaves it running
    // and stopping the second ends it.
    if (updating_.empty() && source_) {
        source_->stopUpdates();
    }
}

}  // namespace pf

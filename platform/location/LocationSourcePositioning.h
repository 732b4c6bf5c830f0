// pf::PositioningLocationSource: positions from the desktop's location service through Qt
// Positioning (GeoClue2 where it runs), or from a recorded NMEA log replayed as a receiver
// would send it. A position configured in the settings still answers first, as machines
// without a service rely on it; with neither, the user counts as having denied location.
// Main thread, with Qt started.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/location/LocationSource.h"
#include "platform/location/SystemLocationSource.h"

class QGeoPositionInfoSource;

namespace pf {

class PositioningLocationSource : public LocationSource {
  public:
    // The desktop's default source, asked for on first use.
    PositioningLocationSource();
    // The NMEA sentences of the file at `path`, replayed at their recorded pace.
    static std::shared_ptr<PositioningLocationSource> replayingNMEALog(const std::string& path);
    ~PositioningLocationSource() override;
    PositioningLocationSource(const PositioningLocationSource&) = delete;
    PositioningLocationSource& operator=(const PositioningLocationSource&) = delete;

    AuthorizationStatus authorizationStatus() override;
    void startUpdates(LocationManager& manager) override;
    void stopUpdates(LocationManager& manager) override;

    // True once a Qt Positioning source could be made (the service may still refuse later).
    bool hasPositioningSource();

  private:
    QGeoPositionInfoSource* source();
    void connectSource();
    void refuse(LocationManager& manager, const std::string& reason);

    std::string nmeaPath_;
    bool looked_ = false;
    bool refused_ = false;
    std::unique_ptr<QGeoPositionInfoSource> source_;
    std::vector<LocationManager*> updating_;
    SystemLocationSource configured_;
};

}  // namespace pf

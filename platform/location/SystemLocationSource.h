// pf::SystemLocationSource: the default location source. Without a configured position the
// user counts as having denied location; with one, every start of updates delivers it.
#pragma once

#include <memory>
#include <vector>

#include "platform/location/LocationSettings.h"
#include "platform/location/LocationSource.h"

namespace pf {

class SystemLocationSource : public LocationSource {
  public:
    // Accuracy reported for a configured position: good enough to end a fix.
    static constexpr double kConfiguredAccuracy = 5.0;

    SystemLocationSource();
    ~SystemLocationSource() override;

    // The settings store asked for the configured position; not retained (nullptr: none).
    static void setSettings(const LocationSettings* settings);

    AuthorizationStatus authorizationStatus() override;
    void startUpdates(LocationManager& manager) override;
    void stopUpdates(LocationManager& manager) override;

  private:
    static std::optional<Coordinate> configuredPosition();

    std::vector<LocationManager*> updating_;
    std::shared_ptr<int> alive_;
};

}  // namespace pf

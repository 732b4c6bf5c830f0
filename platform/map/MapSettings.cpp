// The installed map settings.
#include "platform/map/MapSettings.h"

#include <atomic>

namespace pf {

namespace {
// Keeps one process-wide pointer, null until install stores another; being atomic, it is read and
// replaced whole.
std::atomic<const MapSettings*> gSettings{nullptr};
}

void MapSettings::install(const MapSettings* settings) {
    gSettings.store(settings);
}

const MapSettings* MapSettings::installed() {
    return gSettings.load();
}

}  // namespace pf

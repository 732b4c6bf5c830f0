// CloudUtils: whether the journal can live in iCloud here: class methods only.
#pragma once

#include <optional>

#include "platform/foundation/URL.h"

class CloudUtils {
  public:
    CloudUtils() = delete;

    // File coordination is part of the platform layer, so always true here.
    static bool iCloudIsSupported();
    // The default iCloud container; nullopt while iCloud is off or unavailable.
    static std::optional<pf::URL> iCloudContainerURL();
    static bool iCloudIsEnabled();
};

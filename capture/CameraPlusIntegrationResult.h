// CameraPlusIntegrationResult: what one Camera+ callback brought back.
#pragma once

#include <memory>
#include <optional>

#include "capture/CameraPlusImages.h"
#include "platform/foundation/URL.h"

// The integration modes; the numbers are the interface's own.
enum CameraPlusIntegrationMode : int {
    CameraPlusIntegrationModeAll = 1,
    CameraPlusIntegrationModeTakePhoto = 2,
    CameraPlusIntegrationModeLightbox = 3,
    CameraPlusIntegrationModeEdit = 4,
    CameraPlusIntegrationModeShare = 5,
    CameraPlusIntegrationModeLink = 6,
};

struct CameraPlusIntegrationResult {
    int mode = CameraPlusIntegrationModeAll;
    std::shared_ptr<CameraPlusImages> images;
    std::optional<pf::URL> link;
};

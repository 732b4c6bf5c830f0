// iCloud availability, answered by the iCloud container stand-in.
#include "VLCore/Sync/CloudUtils.h"

#include "platform/foundation/UbiquityContainer.h"

bool CloudUtils::iCloudIsSupported() {
    return true;
}

std::optional<pf::URL> CloudUtils::iCloudContainerURL() {
    return pf::UbiquityContainer::URLForUbiquityContainerIdentifier(std::nullopt);
}

bool CloudUtils::iCloudIsEnabled() {
    // Nothing is cached: each call looks the container up again, so the answer can change while
    // the program runs.
    return iCloudIsSupported() && iCloudContainerURL().has_value();
}

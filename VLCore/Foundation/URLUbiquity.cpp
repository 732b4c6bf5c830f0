/*
 * Reads all the status values of an item in one call and returns them as a dictionary, or nothing
 * at all if the read fails.
 */
#include "VLCore/Foundation/URLUbiquity.h"

#include "platform/foundation/UbiquityContainer.h"

std::optional<pf::Value::Dictionary> ubiquityResourceValues(const pf::URL& url, pf::Error* error) {
    auto values = pf::UbiquityContainer::resourceValues(url, error);
    if (!values) {
        return std::nullopt;
    }
    // Values are paired with keys by index, so reordering kUbiquityResourceKeys means reordering
    // these lines too.
    return pf::Value::Dictionary{
        {kUbiquityResourceKeys[0], values->isUbiquitousItem},
        {kUbiquityResourceKeys[1], values->hasUnresolvedConflicts},
        {kUbiquityResourceKeys[2], values->isDownloaded},
        {kUbiquityResourceKeys[3], values->isDownloading},
        {kUbiquityResourceKeys[4], values->isUploaded},
        {kUbiquityResourceKeys[5], values->isUploading},
        {kUbiquityResourceKeys[6], values->percentDownloaded},
        {kUbiquityResourceKeys[7], values->percentUploaded},
    };
}

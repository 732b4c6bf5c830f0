// The iCloud status values of a file URL, under the platform's key names.
#pragma once

#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// The keys, in the order they are asked for.
inline constexpr const char* kUbiquityResourceKeys[] = {
    "NSURLIsUbiquitousItemKey",
    "NSURLUbiquitousItemHasUnresolvedConflictsKey",
    "NSURLUbiquitousItemIsDownloadedKey",
    "NSURLUbiquitousItemIsDownloadingKey",
    "NSURLUbiquitousItemIsUploadedKey",
    "NSURLUbiquitousItemIsUploadingKey",
    "NSURLUbiquitousItemPercentDownloadedKey",
    "NSURLUbiquitousItemPercentUploadedKey",
};

// The values of the item at `url` for each key above (booleans, and the two percentages as
// reals); nullopt with the error when the item's values cannot be read.
std::optional<pf::Value::Dictionary> ubiquityResourceValues(const pf::URL& url,
                                                            pf::Error* error = nullptr);

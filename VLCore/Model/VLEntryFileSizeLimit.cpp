/*
 * Reads the size limit from the user defaults and turns a size above it into an error, worded for
 * reading or for saving. The limit is not cached, so a changed setting counts from the next check.
 */
#include "VLCore/Model/VLEntryFileSizeLimit.h"

#include <cmath>
#include <memory>
#include <optional>

#include "VLCore/Model/VLErrors.h"
#include "platform/foundation/UserDefaults.h"

uint64_t VLEntryFileSizeLimit() {
    const std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standard();
    // The platform reads YES as 1: a switch stored here would refuse every entry but the empty
    // one. It names no size, so it counts as unset.
    if (std::optional<pf::Value> stored = defaults->object(VLEntryFileSizeLimitKey);
        stored && stored->boolean()) {
        return VLEntryFileSizeLimitDefault;
    }
    const double limit = defaults->doubleForKey(VLEntryFileSizeLimitKey);
    // Written as a negation so that NaN also gives the default. The upper bound keeps the cast
    // within range. A stored 0.5 gives the default, 1024.9 gives 1024.
    if (!(limit >= 1) || limit >= 0x1p63) {
        return VLEntryFileSizeLimitDefault;
    }
    return static_cast<uint64_t>(std::floor(limit));
}

std::optional<pf::Error> VLEntryFileSizeError(const pf::URL& url, uint64_t size) {
    // Read once, so the comparison and the message name the same limit even if the setting changes
    // in between.
    const uint64_t limit = VLEntryFileSizeLimit();
    if (size <= limit) {
        return std::nullopt;
    }
    pf::Error error = errorWithCode(
        VLErrorMalformedEntry, VLErrorMessage(VLErrorMessageEntryTooLarge, url.absoluteString()));
    error.failureReason = "The file holds " + std::to_string(size) +
                          " bytes; entry files are read up to " + std::to_string(limit) +
                          " bytes (setting \"" + VLEntryFileSizeLimitKey + "\").";
    return error;
}

std::optional<pf::Error> VLEntryFileSaveSizeError(uint64_t size) {
    const uint64_t limit = VLEntryFileSizeLimit();
    if (size <= limit) {
        return std::nullopt;
    }
    pf::Error error = errorWithCode(VLErrorMalformedEntry, VLErrorMessageEntryTooLargeToSave);
    // `size - limit` cannot wrap, since only a larger size gets here: 4194404 bytes against the
    // default 4194304 asks for 100 fewer.
    error.failureReason = "The entry's file would hold " + std::to_string(size) +
                          " bytes; entry files are read up to " + std::to_string(limit) +
                          " bytes (setting \"" + VLEntryFileSizeLimitKey +
                          "\"). Shorten the entry by at least " + std::to_string(size - limit) +
                          " bytes to save it.";
    return error;
}

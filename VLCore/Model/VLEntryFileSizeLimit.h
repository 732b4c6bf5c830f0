// The largest entry file the store reads, and so the largest it writes. Entry files arrive from
// other devices through sync, so one of any size could otherwise reach memory and the parser on
// every refresh; one written larger would be out of the person's reach.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

// Settings key: the limit in bytes (a number, or text that reads as one); a missing,
// non-positive or boolean value gives the default.
inline constexpr const char* VLEntryFileSizeLimitKey = "VLEntryFileSizeLimit";
inline constexpr uint64_t VLEntryFileSizeLimitDefault = 4 * 1024 * 1024;

uint64_t VLEntryFileSizeLimit();

// nullopt when an entry file of `size` bytes may be read; otherwise the error (code 2) that
// refuses the file at `url`.
std::optional<pf::Error> VLEntryFileSizeError(const pf::URL& url, uint64_t size);

// nullopt when an entry file of `size` bytes may be written; otherwise the error (code 2) that
// refuses the save, so that the journal never writes a file it would then refuse to read.
std::optional<pf::Error> VLEntryFileSaveSizeError(uint64_t size);

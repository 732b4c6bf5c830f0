// The largest file of each kind the Dropbox engine moves, either way: entries are small, photos
// may be large. Uploads refuse the same sizes as downloads, so no device sends what another
// would refuse to fetch. Entries follow the store's own limit ("VLEntryFileSizeLimit"), so what
// arrives can be read; photos "DropboxMaximumPhotoFileBytes"; a missing or non-positive value
// means the default.
#pragma once

#include <cstdint>
#include <string_view>

struct VLDropboxTransferLimits {
    static constexpr int64_t kDefaultMaximumPhotoBytes = int64_t{1} << 30;
    static constexpr const char* kMaximumPhotoBytesKey = "DropboxMaximumPhotoFileBytes";

    // The limit for a Dropbox or local path: files in a "photos" folder are photos, all others
    // entries.
    static int64_t maximumBytesForPath(std::string_view path);
    // True, with a log line, when `bytes` is over the limit of `path`; `direction` is
    // "download" or "upload".
    static bool refuses(std::string_view path, int64_t bytes, const char* direction);
};

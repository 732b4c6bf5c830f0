// Transfer limits from the settings.
#include "VLCore/Sync/VLDropboxTransferLimits.h"

#include <cctype>
#include <string>

#include "VLCore/Model/VLEntryFileSizeLimit.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// Sorts a path into photo or entry by the name of the folder directly around the file, in any
// letter case, and measures a size against that kind's limit: "/a/Photos/x.jpg" is a photo, while
// "photos/sub/x.jpg" and "/x.jpg" are entries.
bool inPhotosFolder(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) {
        return false;
    }
    std::string_view folder = path.substr(0, slash);
    folder = folder.substr(folder.rfind('/') + 1);  // npos + 1 == 0: the whole of it
    std::string lower(folder);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == "photos";
}

}  // namespace

int64_t VLDropboxTransferLimits::maximumBytesForPath(std::string_view path) {
    if (!inPhotosFolder(path)) {
        return static_cast<int64_t>(VLEntryFileSizeLimit());
    }
    int64_t setting = pf::UserDefaults::standard()->integerForKey(kMaximumPhotoBytesKey);
    return setting > 0 ? setting : kDefaultMaximumPhotoBytes;
}

bool VLDropboxTransferLimits::refuses(std::string_view path, int64_t bytes, const char* direction) {
    int64_t limit = maximumBytesForPath(path);
    // A file of exactly the limit passes; one byte more is refused.
    if (bytes <= limit) {
        return false;
    }
    // A string_view need not end in a null character, so its length goes along as the precision,
    // which "%.*s" takes as an int.
    pf::log("[WARNING] Dropbox %s of %.*s skipped: %lld bytes, more than the %lld allowed",
            direction, static_cast<int>(path.size()), path.data(), static_cast<long long>(bytes),
            static_cast<long long>(limit));
    return true;
}

// The assets library: what the photo library knows of a picture file, its place (from the
// file's Exif GPS) and its date (the Exif original date, else the file's modification time).
// Lookups read the file off the main thread and answer on the main queue.
#pragma once

#include <functional>
#include <optional>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

namespace pf::ui {

struct Asset {
    URL url;
    // Degrees, south and west negative.
    struct Coordinate {
        double latitude = 0;
        double longitude = 0;
    };
    std::optional<Coordinate> location;
    std::optional<Date> date;
    // Whether `date` is when the picture was taken (Exif), not when the file last changed.
    bool dateIsCaptureDate = false;
};

class AssetsLibrary {
  public:
    using ResultBlock = std::function<void(const Asset& asset)>;
    using FailureBlock = std::function<void(const Error& error)>;

    // Looks the file of `url` up; exactly one block runs, on the main queue.
    void assetForURL(const URL& url, ResultBlock resultBlock, FailureBlock failureBlock);
    // The same at once, on the calling thread.
    static std::optional<Asset> readAsset(const URL& url, Error* error = nullptr);
};

}  // namespace pf::ui

// Reading a picture file's place and date.
#include "platform/ui/AssetsLibrary.h"

#include <cmath>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/graphics/ImageProperties.h"
#include "platform/graphics/ImageSource.h"

namespace pf::ui {

namespace {

// Reads the place and date of the first image in a picture file. assetForURL runs readAsset on the
// global queue and hands the outcome to the main queue. readAsset gets the GPS and Exif
// dictionaries from the image's properties and falls back to the file's modification date. Missing
// metadata only leaves fields empty; the lookup fails just for a non-file URL or a source that
// can't be opened.
std::optional<double> number(const Value& value) {
    if (auto d = value.real()) {
        return *d;
    }
    if (auto i = value.integer()) {
        return double(*i);
    }
    return std::nullopt;
}

// The sign comes from the reference letter alone: 33.9 with "S" gives -33.9, while any other or
// absent letter gives +33.9, even if the stored number was negative. Without both numbers there is
// no location.
std::optional<Asset::Coordinate> locationOf(const Value& gps) {
    auto latitude = number(gps[kImagePropertyGPSLatitude]);
    auto longitude = number(gps[kImagePropertyGPSLongitude]);
    if (!latitude || !longitude) {
        return std::nullopt;
    }
    const std::string* latitudeRef = gps[kImagePropertyGPSLatitudeRef].string();
    const std::string* longitudeRef = gps[kImagePropertyGPSLongitudeRef].string();
    Asset::Coordinate c;
    c.latitude = (latitudeRef && *latitudeRef == "S") ? -std::abs(*latitude) : std::abs(*latitude);
    c.longitude =
        (longitudeRef && *longitudeRef == "W") ? -std::abs(*longitude) : std::abs(*longitude);
    return c;
}

std::optional<Date> captureDateOf(const Value& exif) {
    const std::string* text = exif[kImagePropertyExifDateTimeOriginal].string();
    if (!text) {
        return std::nullopt;
    }
    // Exif dates are local time without a zone, as the camera's clock showed them.
    DateFormatter formatter("yyyy:MM:dd HH:mm:ss");
    // A fixed locale keeps the user's regional settings from changing how the pattern is read.
    formatter.setLocale(Locale("en_US_POSIX"));
    formatter.setTimeZone(TimeZone::current());
    return formatter.date(*text);
}

}  // namespace

std::optional<Asset> AssetsLibrary::readAsset(const URL& url, Error* error) {
    if (!url.isFileURL()) {
        if (error) {
            *error = Error("VLAssetsLibraryErrorDomain", 1, "No such photo",
                           "Only files can be looked up.");
        }
        return std::nullopt;
    }
    auto source = ImageSource::withURL(url, error);
    if (!source) {
        return std::nullopt;
    }
    Asset asset{url, std::nullopt, std::nullopt, false};
    Value properties(source->properties(0));
    asset.location = locationOf(properties[kImagePropertyGPSDictionary]);
    asset.date = captureDateOf(properties[kImagePropertyExifDictionary]);
    // Must be set before the fallback below, or a modification date would pass for a capture date.
    asset.dateIsCaptureDate = asset.date.has_value();
    if (!asset.date) {
        if (auto attributes = FileManager::attributesOfItem(url.path())) {
            asset.date = attributes->modificationDate;
        }
    }
    return asset;
}

void AssetsLibrary::assetForURL(const URL& url, ResultBlock resultBlock,
                                FailureBlock failureBlock) {
    // The captures are copies, since the caller's references may be gone when the work runs.
    // `this` is not captured, so the library object need not outlive the lookup.
    DispatchQueue::global()->async([url, resultBlock, failureBlock] {
        Error error;
        std::optional<Asset> asset = readAsset(url, &error);
        DispatchQueue::main()->async([asset, error, resultBlock, failureBlock] {
            if (asset) {
                // Nested so that a found asset with an empty result block doesn't fall through to
                // the failure block.
                if (resultBlock) {
                    resultBlock(*asset);
                }
            } else if (failureBlock) {
                failureBlock(error);
            }
        });
    });
}

}  // namespace pf::ui

/*
 * Re-encodes a photo as a size-limited JPEG; the file and data variants only build an image source
 * and pass it to the shared routine, so both go through the same scaling and quality.
 */
#include "VLCore/Model/VLPhotoProcessor.h"

namespace {
constexpr int kMaximumPixelSize = 1600;
constexpr double kJPEGQuality = 0.9;
}  // namespace

std::optional<pf::Value::Data> VLPhotoProcessor::entryImageDataForSource(
    const pf::ImageSource& source) {
    auto thumbnail = source.createThumbnail(0, kMaximumPixelSize, true);
    // An empty thumbnail ends here, since the encoding below dereferences it.
    if (!thumbnail) {
        return std::nullopt;
    }
    return thumbnail->JPEGRepresentation(kJPEGQuality);
}

std::optional<pf::Value::Data> VLPhotoProcessor::entryImageDataForImageFile(
    const pf::URL& fileURL) {
    auto source = pf::ImageSource::withURL(fileURL);
    return source ? entryImageDataForSource(*source) : std::nullopt;
}

std::optional<pf::Value::Data> VLPhotoProcessor::entryImageDataForImageData(
    const pf::Value::Data& data) {
    auto source = pf::ImageSource::withData(data);
    return source ? entryImageDataForSource(*source) : std::nullopt;
}

/*
 * Redraws a photo upright and within a size limit, encodes it as JPEG and puts its metadata back,
 * then tells the settings store which editor view comes next. Normalising runs resize, encode and
 * attach in that order, and a failed attach falls back to the bare JPEG. The Exif date functions
 * stand apart from this path and share two lazily made formatters, one for reading and one for
 * writing, each behind its own lock. The settings pointer is shared too; it is not owned, so
 * whoever sets it must keep the object alive or clear the pointer first.
 */
#include "capture/images/PhotoProcessor.h"

#include <atomic>
#include <mutex>

#include "capture/images/PhotoProcessorSettings.h"
#include "capture/images/UIImageResize.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/graphics/ImageProperties.h"
#include "platform/graphics/ImageSource.h"

namespace {

constexpr double kMaximumSide = 1600;
constexpr double kJPEGQuality = 0.95;
constexpr const char* kExifDateFormat = "yyyy:MM:dd HH:mm:ss";

std::atomic<PhotoProcessorSettings*> gSettings{nullptr};

// A formatter made once and shared; our formatters are not thread-safe, so each use holds
// its lock. Exif dates are machine text: fixed POSIX locale, whatever the user's calendar.
class SharedExifFormatter {
  public:
    // Runs `use` with the lock held and returns its result by value. The mutex is not recursive,
    // so `use` must not call back into the same formatter, nor keep a reference to it.
    template <typename Use>
    auto with(Use use) {
        std::lock_guard lock(mutex_);
        if (!formatter_) {
            formatter_.emplace(kExifDateFormat);
            formatter_->setLocale(pf::Locale("en_US_POSIX"));
        }
        // The current zone can change while the program runs, so it is compared on each use; the
        // formatter is touched only when it differs.
        pf::TimeZone zone = pf::TimeZone::current();
        if (!(formatter_->timeZone() == zone)) {
            formatter_->setTimeZone(zone);
        }
        return use(*formatter_);
    }

  private:
    std::mutex mutex_;
    std::optional<pf::DateFormatter> formatter_;
};

SharedExifFormatter& parsingFormatter() {
    static SharedExifFormatter formatter;
    return formatter;
}

SharedExifFormatter& formattingFormatter() {
    static SharedExifFormatter formatter;
    return formatter;
}

}  // namespace

std::optional<pf::Value::Data> PhotoProcessor::processImage(const pf::Image* image,
                                                            const pf::Value& metadata) {
    std::optional<pf::Value::Data> jpeg;
    if (image) {
        jpeg = normalized(*image, metadata);
    }
    // The editor shows the new photo next, even when there was none to normalise.
    if (PhotoProcessorSettings* settings = gSettings.load()) {
        settings->setCurrentEditView(settings->userInterfaceIdiomIsPad() ? 0 : 1);
    }
    return jpeg;
}

std::optional<pf::Value::Data> PhotoProcessor::normalized(const pf::Image& image,
                                                          const pf::Value& metadata) {
    pf::Size size = image.size();
    // A 4000 x 3000 photo gets a 1600 x 1600 box, whose smaller ratio 0.4 makes it 1600 x 1200. A
    // photo within the limit gets its own size, ratio 1: it is still redrawn, to turn it upright,
    // but not enlarged.
    pf::Size bounds = (size.width > kMaximumSide || size.height > kMaximumSide)
                          ? pf::Size{kMaximumSide, kMaximumSide}
                          : size;
    auto upright = UIImageResize::resizedImageWithContentMode(
        image, UIViewContentMode::ScaleAspectFit, bounds, pf::InterpolationQuality::Default);
    std::optional<pf::Value::Data> jpeg;
    if (upright) {
        jpeg = upright->JPEGRepresentation(kJPEGQuality);
    }
    if (jpeg && metadata.dictionary()) {
        // The pixels are upright now; an orientation tag would turn them again.
        pf::Value withoutOrientation = metadata;
        withoutOrientation.erase(pf::kImagePropertyOrientation);
        // When the properties cannot be written, the JPEG without metadata is returned rather than
        // nothing.
        if (auto attached = attachMetaData(withoutOrientation, *jpeg)) {
            jpeg = std::move(attached);
        }
    }
    return jpeg;
}

std::optional<pf::Value::Data> PhotoProcessor::attachMetaData(const pf::Value& metadata,
                                                              std::span<const uint8_t> photoData) {
    auto source = pf::ImageSource::withData(pf::Value::Data(photoData.begin(), photoData.end()));
    if (!source) {
        return std::nullopt;
    }
    static const pf::Value::Dictionary kNone;
    const pf::Value::Dictionary* properties = metadata.dictionary();
    // Metadata that is not a dictionary, null included, counts as an empty one.
    return source->dataWithProperties(0, properties ? *properties : kNone);
}

std::optional<pf::Date> PhotoProcessor::getOriginalDateFromPhotoData(
    std::span<const uint8_t> photoData) {
    auto source = pf::ImageSource::withData(pf::Value::Data(photoData.begin(), photoData.end()));
    if (!source) {
        return std::nullopt;
    }
    pf::Value properties(source->properties(0));
    const std::string* text =
        properties[pf::kImagePropertyExifDictionary][pf::kImagePropertyExifDateTimeOriginal]
            .string();
    if (!text) {
        return std::nullopt;
    }
    return parsingFormatter().with([&](const pf::DateFormatter& f) { return f.date(*text); });
}

std::string PhotoProcessor::getExifFormattedStringForDate(pf::Date date) {
    return formattingFormatter().with([&](const pf::DateFormatter& f) { return f.string(date); });
}

void PhotoProcessor::setSettings(PhotoProcessorSettings* settings) {
    gSettings.store(settings);
}

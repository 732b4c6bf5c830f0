/*
 * Keeps the encoded bytes of one JPEG or PNG picture and derives everything else from them on
 * request. The factories look at the leading bytes to fix the type, and the type then decides how
 * properties are read and whether metadata can be written. Pictures and thumbnails are made from
 * the same bytes on each call, and a metadata edit returns new data while the source stays
 * unchanged. Index 0 is the one picture there is; other indexes give an empty or failed result.
 */
#include "platform/graphics/ImageSource.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/FileManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/graphics/ImageProperties.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/graphics/PNGCodec.h"

namespace pf {

// Only the signature is checked here, so data that starts correctly but is damaged further on
// still gives a source; the damage shows when a picture is asked for.
std::optional<ImageSource> ImageSource::withData(Value::Data data) {
    if (JPEGCodec::isJPEG(data)) {
        return ImageSource(Type::JPEG, std::move(data));
    }
    if (PNGCodec::isPNG(data)) {
        return ImageSource(Type::PNG, std::move(data));
    }
    return std::nullopt;
}

std::optional<ImageSource> ImageSource::withURL(const URL& fileURL, Error* error) {
    if (!fileURL.isFileURL()) {
        setError(error, Error(kImageErrorDomain, kImageErrorUnknownFormat,
                              "Images are read from file URLs only."));
        return std::nullopt;
    }
    auto contents = FileManager::contentsOfFile(fileURL.path(), error);
    if (!contents) {
        return std::nullopt;
    }
    auto source = withData(Value::Data(contents->begin(), contents->end()));
    if (!source) {
        // withData gives no reason for refusing, so the error is filled in here; a failed read has
        // already passed `error` to the file manager.
        setError(error, Error(kImageErrorDomain, kImageErrorUnknownFormat,
                              "The file is not an image this system reads."));
    }
    return source;
}

std::string ImageSource::typeIdentifier() const {
    return type_ == Type::JPEG ? "public.jpeg" : "public.png";
}

Value::Dictionary ImageSource::properties(size_t index) const {
    Value::Dictionary out;
    if (index != 0) {
        return out;
    }
    if (type_ == Type::JPEG) {
        out = ExifMetadata::properties(data_);
        // The size from the JPEG header is stored after the Exif values and so replaces an entry
        // under the same key. When the header cannot be read, the Exif values stand alone.
        if (auto header = JPEGCodec::readHeader(data_)) {
            out[kImagePropertyPixelWidth] = Value(int64_t(header->width));
            out[kImagePropertyPixelHeight] = Value(int64_t(header->height));
        }
    } else if (data_.size() >= 26) {
        // PNG stores its numbers with the highest byte first: the bytes 0, 0, 1, 44 give 1 * 256 +
        // 44 = 300.
        auto be32 = [&](size_t at) {
            return int64_t(data_[at]) << 24 | int64_t(data_[at + 1]) << 16 |
                   int64_t(data_[at + 2]) << 8 | int64_t(data_[at + 3]);
        };
        // Eight signature bytes, then the length and name of the header chunk, put the width at
        // byte 16 and the height at 20. The colour type is byte 25, which is why at least 26 bytes
        // are needed.
        out[kImagePropertyPixelWidth] = Value(be32(16));
        out[kImagePropertyPixelHeight] = Value(be32(20));
        uint8_t colourType = data_[25];
        // Colour types 4 (grey) and 6 (RGB) are the ones that store an alpha channel.
        out[kImagePropertyHasAlpha] = Value(colourType == 4 || colourType == 6);
    }
    return out;
}

std::shared_ptr<Image> ImageSource::createImage(size_t index, Error* error) const {
    if (index != 0) {
        setError(error, Error(kImageErrorDomain, kImageErrorUnknownFormat, "No such image."));
        return nullptr;
    }
    return Image::imageWithData(data_, 1, error);
}

std::shared_ptr<Image> ImageSource::createThumbnail(size_t index, int maxPixelSize,
                                                    bool applyOrientation, Error* error) const {
    auto image = createImage(index, error);
    if (!image || maxPixelSize <= 0) {
        return nullptr;
    }
    ImageOrientation orientation =
        applyOrientation ? image->imageOrientation() : ImageOrientation::Up;
    double w = image->pixelWidth();
    double h = image->pixelHeight();
    // A transposed orientation turns the picture by a quarter, so its sides swap before the limit
    // is applied.
    double uprightW = orientationIsTransposed(orientation) ? h : w;
    double uprightH = orientationIsTransposed(orientation) ? w : h;
    // A 4000 x 3000 picture with a limit of 1000 gets the ratio 0.25 and becomes 1000 x 750. The
    // cap at 1.0 keeps smaller pictures at their own size.
    double ratio = std::min(1.0, maxPixelSize / std::max(uprightW, uprightH));
    // With nothing to shrink or turn, the decoded picture is reused without drawing it again.
    if (ratio == 1.0 && orientation == ImageOrientation::Up) {
        return Image::imageWithImage(image, 1, ImageOrientation::Up);
    }
    // Very narrow pictures would round to nothing: 5000 x 3 with a limit of 100 gives a height of
    // 0.06, which is raised to 1.
    int outW = std::max(1, int(std::lround(uprightW * ratio)));
    int outH = std::max(1, int(std::lround(uprightH * ratio)));
    auto context = BitmapContext::create(outW, outH,
                                         image->pixelFormat() == PixelFormat::RGB
                                             ? PixelFormat::RGB
                                             : PixelFormat::ARGBPremultiplied);
    if (!context) {
        setError(error, Error(kImageErrorDomain, kImageErrorTooLarge, "No memory for the image."));
        return nullptr;
    }
    // The scale comes from the rounded sizes, not from `ratio`, so the drawing fills the canvas to
    // its edges. It is set before the orientation so that the turn happens in full-size
    // coordinates, where the picture is drawn with its stored sides `w` and `h`.
    context->scale(outW / uprightW, outH / uprightH);
    context->concat(orientationTransform(orientation, w, h));
    context->setInterpolationQuality(InterpolationQuality::High);
    context->drawImage(*image, Rect{0, 0, w, h});
    return context->makeImage();
}

std::optional<Value::Data> ImageSource::dataWithProperties(size_t index,
                                                           const Value::Dictionary& properties,
                                                           Error* error) const {
    if (type_ != Type::JPEG || index != 0) {
        setError(error, Error(kImageErrorDomain, kImageErrorEncode,
                              "This image type cannot carry metadata."));
        return std::nullopt;
    }
    Value::Dictionary merged = ExifMetadata::properties(data_);
    for (const auto& [key, value] : properties) {
        auto it = merged.find(key);
        // Sub-dictionaries merge only when both sides hold one: {A: 1, B: 2} overlaid with {B: 3}
        // gives {A: 1, B: 3}. In other cases the new value replaces the old one whole.
        if (it != merged.end() && it->second.dictionary() && value.dictionary()) {
            for (const auto& [subKey, subValue] : *value.dictionary()) {
                it->second.set(subKey, subValue);
            }
        } else {
            merged[key] = value;
        }
    }
    return ExifMetadata::replacingProperties(data_, merged, error);
}

}  // namespace pf

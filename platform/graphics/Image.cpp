/*
 * Turns JPEG or PNG bytes, or a fill callback, into a shared image around one Cairo surface, and
 * encodes that surface again. File and memory loading both end in decodedImage, which picks the
 * codec from the bytes; the constructor then takes over the surface and settles its format. Pixels
 * stay as stored: orientation is carried beside them and matters only for the display size and the
 * JPEG's Exif tag. Images may share a surface through Cairo's reference count, each releasing its
 * own reference.
 */
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/foundation/FileManager.h"
#include "platform/graphics/ExifMetadata.h"
#include "platform/graphics/ImageProperties.h"
#include "platform/graphics/JPEGCodec.h"
#include "platform/graphics/PNGCodec.h"

namespace pf {

// The enum's numbers differ from Exif's (Right is 3 here, 6 in Exif), so a cast won't do.
// imageOrientationFromExif is the inverse and must change together with this.
int exifOrientation(ImageOrientation orientation) {
    switch (orientation) {
        case ImageOrientation::Up:
            return 1;
        case ImageOrientation::UpMirrored:
            return 2;
        case ImageOrientation::Down:
            return 3;
        case ImageOrientation::DownMirrored:
            return 4;
        case ImageOrientation::LeftMirrored:
            return 5;
        case ImageOrientation::Right:
            return 6;
        case ImageOrientation::RightMirrored:
            return 7;
        case ImageOrientation::Left:
            return 8;
    }
    // Reached only by a number cast to the enum that matches no enumerator.
    return 1;
}

ImageOrientation imageOrientationFromExif(long exifValue) {
    switch (exifValue) {
        case 2:
            return ImageOrientation::UpMirrored;
        case 3:
            return ImageOrientation::Down;
        case 4:
            return ImageOrientation::DownMirrored;
        case 5:
            return ImageOrientation::LeftMirrored;
        case 6:
            return ImageOrientation::Right;
        case 7:
            return ImageOrientation::RightMirrored;
        case 8:
            return ImageOrientation::Left;
        // Covers 1 as well as numbers outside 1-8, so a damaged tag shows the image unturned.
        default:
            return ImageOrientation::Up;
    }
}

bool orientationIsTransposed(ImageOrientation orientation) {
    switch (orientation) {
        case ImageOrientation::Left:
        case ImageOrientation::Right:
        case ImageOrientation::LeftMirrored:
        case ImageOrientation::RightMirrored:
            return true;
        default:
            return false;
    }
}

namespace {

// Brings surfaces of other formats to premultiplied ARGB, so every image has one of ours.
cairo_surface_t* normalized(cairo_surface_t* surface) {
    // Consumes the caller's reference: the surface is either handed back as it is or destroyed
    // once its pixels are copied, so the caller owns just the result.
    cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24 ||
        format == CAIRO_FORMAT_A8) {
        return surface;
    }
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    cairo_surface_t* converted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(converted);
    cairo_set_source_surface(cr, surface, 0, 0);
    // SOURCE replaces the target's pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return converted;
}

PixelFormat formatOf(cairo_surface_t* surface) {
    switch (cairo_image_surface_get_format(surface)) {
        case CAIRO_FORMAT_RGB24:
            return PixelFormat::RGB;
        case CAIRO_FORMAT_A8:
            return PixelFormat::Gray;
        // After normalized(), only ARGB32 is left for this case.
        default:
            return PixelFormat::ARGBPremultiplied;
    }
}

cairo_format_t cairoFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGB:
            return CAIRO_FORMAT_RGB24;
        case PixelFormat::Gray:
            return CAIRO_FORMAT_A8;
        case PixelFormat::ARGBPremultiplied:
            return CAIRO_FORMAT_ARGB32;
    }
    return CAIRO_FORMAT_ARGB32;
}

}  // namespace

// Members initialise in declaration order, so surface_ must stay declared before format_, which is
// read from it. A zero, negative or NaN scale becomes 1, so size() can divide by it.
Image::Image(cairo_surface_t* surface, double scale, ImageOrientation orientation)
    : surface_(normalized(surface)),
      scale_(scale > 0 ? scale : 1),
      orientation_(orientation),
      format_(formatOf(surface_)) {
    // Completes pending Cairo drawing, since pixelAt() reads the memory directly.
    cairo_surface_flush(surface_);
}

Image::~Image() {
    cairo_surface_destroy(surface_);
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path, Error* error) {
    return reducedImageWithContentsOfFile(path, 0, error);
}

std::shared_ptr<Image> Image::reducedImageWithContentsOfFile(const std::string& path,
                                                             int minimumSide, Error* error) {
    auto contents = FileManager::contentsOfFile(path, error);
    if (!contents) {
        return nullptr;
    }
    // This view borrows from `contents`, which must outlive the decoding.
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(contents->data()), contents->size());
    return decodedImage(bytes, 1, minimumSide, error);
}

std::shared_ptr<Image> Image::imageWithData(std::span<const uint8_t> data, double scale,
                                            Error* error) {
    return decodedImage(data, scale, 0, error);
}

std::shared_ptr<Image> Image::decodedImage(std::span<const uint8_t> data, double scale,
                                           int minimumSide, Error* error) {
    if (JPEGCodec::isJPEG(data)) {
        cairo_surface_t* surface = JPEGCodec::decode(data, error, minimumSide);
        if (!surface) {
            return nullptr;
        }
        // A JPEG without the tag counts as 1, which is Up.
        auto orientation = imageOrientationFromExif(ExifMetadata::orientation(data).value_or(1));
        return std::make_shared<Image>(surface, scale, orientation);
    }
    if (PNGCodec::isPNG(data)) {
        cairo_surface_t* surface = PNGCodec::decode(data, error);
        return surface ? std::make_shared<Image>(surface, scale) : nullptr;
    }
    setError(error, Error(kImageErrorDomain, kImageErrorUnknownFormat,
                          data.empty() ? "The image data is empty."
                                       : "The data is not an image this system reads."));
    return nullptr;
}

std::shared_ptr<Image> Image::imageWithImage(const std::shared_ptr<const Image>& image,
                                             double scale, ImageOrientation orientation) {
    if (!image) {
        return nullptr;
    }
    // The extra reference is the one the new image takes over, so both share the pixels without a
    // copy. Scale and orientation replace the old ones rather than combine with them.
    return std::make_shared<Image>(cairo_surface_reference(image->surface_), scale, orientation);
}

std::shared_ptr<Image> Image::imageWithPixels(int width, int height, PixelFormat format,
                                              const std::function<Color(int x, int y)>& fill) {
    // Widened before multiplying: 100,000 x 100,000 would overflow a 32-bit int and could slip
    // under the limit.
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaximumImagePixels) {
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(cairoFormat(format), width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Cairo requires a flush before its memory is written directly, and mark_dirty afterwards.
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by stride, as Cairo may pad them beyond the pixels' own bytes.
        unsigned char* row = pixels + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            Color c = fill(x, y);
            if (format == PixelFormat::Gray) {
                // A mask keeps just the red component; the others and alpha are ignored.
                row[x] = c.red;
                continue;
            }
            uint32_t a = format == PixelFormat::RGB ? 255 : c.alpha;
            // Premultiplies, rounding down: red 200 at alpha 128 is stored as 100. For RGB, alpha
            // is 255 and the components stay unchanged.
            uint32_t r = c.red * a / 255, g = c.green * a / 255, b = c.blue * a / 255;
            reinterpret_cast<uint32_t*>(row)[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return std::make_shared<Image>(surface);
}

// 400 x 300 pixels at scale 2 measure 200 x 150 points, or 150 x 200 when the orientation is
// Right.
Size Image::size() const {
    double w = pixelWidth() / scale_;
    double h = pixelHeight() / scale_;
    return orientationIsTransposed(orientation_) ? Size{h, w} : Size{w, h};
}

int Image::pixelWidth() const {
    return cairo_image_surface_get_width(surface_);
}
int Image::pixelHeight() const {
    return cairo_image_surface_get_height(surface_);
}
int Image::bytesPerRow() const {
    return cairo_image_surface_get_stride(surface_);
}

Color Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) {
        return {0, 0, 0, 0};
    }
    const unsigned char* row = cairo_image_surface_get_data(surface_) + size_t(y) * bytesPerRow();
    if (format_ == PixelFormat::Gray) {
        return {row[x], row[x], row[x], 255};
    }
    uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    // RGB24 leaves the top byte unused, so it can't be read as alpha.
    uint32_t a = format_ == PixelFormat::RGB ? 255 : p >> 24;
    auto channel = [&](int shift) -> uint8_t {
        uint32_t v = (p >> shift) & 0xFF;
        // Undoes the premultiplying, rounded to nearest: 100 at alpha 128 gives 199, so a stored
        // 200 may not return exactly. Alpha 0 would divide by zero, and the cap holds components
        // larger than their alpha to 255.
        return a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
    };
    return {channel(16), channel(8), channel(0), uint8_t(a)};
}

std::optional<Value::Data> Image::JPEGRepresentation(double quality, Error* error) const {
    auto jpeg = JPEGCodec::encode(surface_, quality, error);
    // A failed encoding goes back as nullopt, and Up needs no tag because readers assume it.
    if (!jpeg || orientation_ == ImageOrientation::Up) {
        return jpeg;
    }
    Value::Dictionary properties{
        {kImagePropertyOrientation, Value(int64_t(exifOrientation(orientation_)))}};
    return ExifMetadata::replacingProperties(*jpeg, properties, error);
}

std::optional<Value::Data> Image::PNGRepresentation(Error* error) const {
    // Only the surface is passed on, so scale and orientation are not part of the PNG.
    return PNGCodec::encode(surface_, error);
}

}  // namespace pf

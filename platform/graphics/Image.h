// pf::Image: decoded pixels (a Cairo image surface), a size in points, a scale and an
// orientation that says how the stored pixels are turned for display. Immutable once made, so
// one image may be drawn from several threads at once.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

namespace pf {

// How the stored pixels are turned for display (the platform's numbering).
enum class ImageOrientation : int {
    Up = 0,
    Down = 1,           // turned 180 degrees
    Left = 2,           // turned 90 degrees counter-clockwise
    Right = 3,          // turned 90 degrees clockwise
    UpMirrored = 4,     // flipped horizontally
    DownMirrored = 5,   // flipped vertically
    LeftMirrored = 6,   // flipped horizontally, then turned counter-clockwise
    RightMirrored = 7,  // flipped horizontally, then turned clockwise
};

// The Exif "Orientation" number (1-8) for an orientation, and back (anything else is Up).
int exifOrientation(ImageOrientation orientation);
ImageOrientation imageOrientationFromExif(long exifValue);
// True for the orientations that swap width and height.
bool orientationIsTransposed(ImageOrientation orientation);

enum class InterpolationQuality : int { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

// The pixel layouts images come in.
enum class PixelFormat {
    RGB,                // 32 bits per pixel, no alpha (the first byte skipped)
    ARGBPremultiplied,  // 32 bits per pixel, alpha first, premultiplied
    Gray,               // 8 bits per pixel, for masks: white shows, black hides
};

// One pixel with straight (not premultiplied) components, 0-255.
struct Color {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

// Images larger than this many pixels are refused when decoded, so a hostile header cannot
// make us allocate gigabytes.
inline constexpr int64_t kMaximumImagePixels = 100'000'000;

class Image {
  public:
    // Takes over one reference of `surface` (an image surface in one of the formats above).
    Image(cairo_surface_t* surface, double scale = 1,
          ImageOrientation orientation = ImageOrientation::Up);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // A JPEG (with its Exif orientation) or PNG file, fully decoded now; nullptr when the file
    // cannot be read or decoded.
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path,
                                                          Error* error = nullptr);
    static std::shared_ptr<Image> imageWithData(std::span<const uint8_t> data, double scale = 1,
                                                Error* error = nullptr);
    // The same, but a JPEG is scaled down while it is decoded, as far as the decoder can go
    // directly (1/8, 1/4, 3/8 ...) with both sides at least `minimumSide` pixels: cheap
    // material for a thumbnail. Other formats come at full size.
    static std::shared_ptr<Image> reducedImageWithContentsOfFile(const std::string& path,
                                                                 int minimumSide,
                                                                 Error* error = nullptr);
    // The same pixels with another scale and orientation.
    static std::shared_ptr<Image> imageWithImage(const std::shared_ptr<const Image>& image,
                                                 double scale, ImageOrientation orientation);
    // A new image of `width` x `height` pixels filled by `fill(x, y)` (tests, generated art).
    static std::shared_ptr<Image> imageWithPixels(int width, int height, PixelFormat format,
                                                  const std::function<Color(int x, int y)>& fill);

    // The size for display, in points: the pixel size over the scale, turned by orientation.
    Size size() const;
    double scale() const { return scale_; }
    ImageOrientation imageOrientation() const { return orientation_; }

    // The stored pixels, before orientation.
    int pixelWidth() const;
    int pixelHeight() const;
    int bytesPerRow() const;
    int bitsPerComponent() const { return 8; }
    PixelFormat pixelFormat() const { return format_; }
    cairo_surface_t* surface() const { return surface_; }

    // The stored pixel at (x, y), un-premultiplied; transparent black outside the image.
    Color pixelAt(int x, int y) const;

    // JPEG at `quality` (0-1) of the stored pixels, with the orientation as Exif tag when it
    // is not Up; transparent pixels come out black. nullopt when encoding fails.
    std::optional<Value::Data> JPEGRepresentation(double quality, Error* error = nullptr) const;
    std::optional<Value::Data> PNGRepresentation(Error* error = nullptr) const;

  private:
    static std::shared_ptr<Image> decodedImage(std::span<const uint8_t> data, double scale,
                                               int minimumSide, Error* error);
    cairo_surface_t* surface_;
    double scale_;
    ImageOrientation orientation_;
    PixelFormat format_;
};

}  // namespace pf

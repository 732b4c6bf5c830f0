// pf::BitmapContext: a canvas of pixels to draw on with Cairo (origin top left, y down):
// transforms, paths with tangent arcs, clipping, images drawn with an interpolation quality.
#pragma once

#include <cairo.h>

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace pf {

// Maps the stored pixels of a `pixelWidth` x `pixelHeight` image to its upright pixels.
cairo_matrix_t orientationTransform(ImageOrientation orientation, double pixelWidth,
                                    double pixelHeight);

class BitmapContext {
  public:
    // A `width` x `height` canvas, transparent (or black, without alpha); nullptr when the
    // size is empty or too large.
    static std::unique_ptr<BitmapContext> create(int width, int height, PixelFormat format);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    void saveState();
    void restoreState();
    void translate(double tx, double ty);
    void rotate(double radians);
    void scale(double sx, double sy);
    void concat(const cairo_matrix_t& matrix);
    void setInterpolationQuality(InterpolationQuality quality) { quality_ = quality; }
    InterpolationQuality interpolationQuality() const { return quality_; }

    // The current path (it is not part of the saved state).
    void beginPath();
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    // A line towards (x1, y1), then an arc of `radius` tangent to the lines from the current
    // point to (x1, y1) and from there to (x2, y2).
    void addArcToPoint(double x1, double y1, double x2, double y2, double radius);
    void addRect(const Rect& rect);
    void closePath();
    // Intersects the clip with the path (anti-aliased edges) and clears the path.
    void clip();

    void fillRect(const Rect& rect, Color color);
    // Draws the stored pixels of `image` (its orientation is not applied) into `rect`.
    void drawImage(const Image& image, const Rect& rect);

    // The pixels as an image; the context is used up.
    std::shared_ptr<Image> makeImage(double scale = 1,
                                     ImageOrientation orientation = ImageOrientation::Up);

    // `image` with its alpha multiplied by the grey level of `mask` (stretched to fit).
    static std::shared_ptr<Image> imageByMasking(const Image& image, const Image& mask);

  private:
    BitmapContext(cairo_surface_t* surface, int width, int height);
    cairo_surface_t* surface_;
    cairo_t* cr_;
    int width_;
    int height_;
    InterpolationQuality quality_ = InterpolationQuality::Default;
};

}  // namespace pf

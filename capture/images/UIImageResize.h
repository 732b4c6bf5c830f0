// UIImage(Resize): cropping, resizing (upright, for a content mode) and square thumbnails.
// Results are upright images of scale 1 whose points are pixels.
#pragma once

#include <memory>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

enum class UIViewContentMode : int { ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2 };

class UIImageResize {
  public:
    // The stored pixels inside `bounds` (pixels; a fractional origin is taken down to whole
    // pixels, the size kept), clipped to the image; nullptr when nothing is left.
    static std::shared_ptr<pf::Image> croppedImage(const pf::Image& image, const pf::Rect& bounds);
    // The image redrawn upright at `newSize` (rounded up to whole pixels).
    static std::shared_ptr<pf::Image> resizedImage(const pf::Image& image, pf::Size newSize,
                                                   pf::InterpolationQuality quality);
    // Scaled to fit in (aspect fit) or fill (aspect fill) `bounds`. Any other mode is a
    // programming error that stops with "Unsupported content mode: %d".
    static std::shared_ptr<pf::Image> resizedImageWithContentMode(const pf::Image& image,
                                                                  UIViewContentMode contentMode,
                                                                  pf::Size bounds,
                                                                  pf::InterpolationQuality quality);
    // A square of `thumbnailSize`, filled from the middle of the image, with a transparent
    // border and rounded corners.
    static std::shared_ptr<pf::Image> thumbnailImage(const pf::Image& image, int thumbnailSize,
                                                     int transparentBorder, int cornerRadius,
                                                     pf::InterpolationQuality quality);

  private:
    static std::shared_ptr<pf::Image> resizedImage(const pf::Image& image, pf::Size newSize,
                                                   const cairo_matrix_t& transform,
                                                   bool drawTransposed,
                                                   pf::InterpolationQuality quality);
    static cairo_matrix_t transformForOrientation(const pf::Image& image, pf::Size newSize);
};

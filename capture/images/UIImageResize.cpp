/*
 * Scales, turns and crops images into new ones. The content-mode call turns a box into a target
 * size, the public resize adds the transform that undoes the orientation, and the private overload
 * draws, through either the area scaler or a bitmap context. Thumbnails chain these: fill, crop
 * the middle, add the border, round the corners. Target sizes describe the upright result, while
 * cropping works on stored pixels and ignores orientation, so crop after resizing when upright
 * coordinates are meant.
 */
#include "capture/images/UIImageResize.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/images/UIImageAlpha.h"
#include "capture/images/UIImageRoundedCorner.h"
#include "platform/graphics/AreaScaler.h"

using pf::Image;
using pf::PixelFormat;
using pf::Rect;
using pf::Size;

std::shared_ptr<Image> UIImageResize::croppedImage(const Image& image, const Rect& bounds) {
    // Bounds (10.7, 5.2, 50.5, 20.4) become origin (10, 5) and size 51 x 20; on an image 40 pixels
    // wide the width is then clipped to 30.
    Rect wanted{std::floor(bounds.x), std::floor(bounds.y), std::round(bounds.width),
                std::round(bounds.height)};
    Rect area =
        wanted.intersection(Rect{0, 0, double(image.pixelWidth()), double(image.pixelHeight())});
    if (area.isEmpty()) {
        return nullptr;
    }
    int x = int(area.x), y = int(area.y), w = int(area.width), h = int(area.height);
    cairo_format_t format = cairo_image_surface_get_format(image.surface());
    cairo_surface_t* surface = cairo_image_surface_create(format, w, h);
    // Cairo reports failure through an error surface rather than null, hence the status check.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    int bytesPerPixel = image.pixelFormat() == PixelFormat::Gray ? 1 : 4;
    const unsigned char* from = cairo_image_surface_get_data(image.surface());
    unsigned char* to = cairo_image_surface_get_data(surface);
    int toStride = cairo_image_surface_get_stride(surface);
    // Rows are copied one by one because the strides can differ: Cairo pads rows, so a grey crop
    // 30 pixels wide takes 32 bytes a row.
    for (int row = 0; row < h; ++row) {
        std::memcpy(to + size_t(row) * toStride,
                    from + size_t(y + row) * image.bytesPerRow() + size_t(x) * bytesPerPixel,
                    size_t(w) * bytesPerPixel);
    }
    cairo_surface_mark_dirty(surface);
    return std::make_shared<Image>(surface);
}

std::shared_ptr<Image> UIImageResize::resizedImage(const Image& image, Size newSize,
                                                   pf::InterpolationQuality quality) {
    bool drawTransposed = pf::orientationIsTransposed(image.imageOrientation());
    return resizedImage(image, newSize, transformForOrientation(image, newSize), drawTransposed,
                        quality);
}

std::shared_ptr<Image> UIImageResize::resizedImageWithContentMode(
    const Image& image, UIViewContentMode contentMode, Size bounds,
    pf::InterpolationQuality quality) {
    Size size = image.size();
    double horizontalRatio = bounds.width / size.width;
    double verticalRatio = bounds.height / size.height;
    double ratio;
    // For 400 x 300 into 100 x 100, fill takes the larger ratio 1/3, giving about 133.3 x 100, and
    // fit the smaller 1/4, giving 100 x 75.
    switch (contentMode) {
        case UIViewContentMode::ScaleAspectFill:
            ratio = std::fmax(horizontalRatio, verticalRatio);
            break;
        case UIViewContentMode::ScaleAspectFit:
            ratio = std::fmin(horizontalRatio, verticalRatio);
            break;
        default:
            std::fprintf(stderr, "Unsupported content mode: %d\n", int(contentMode));
            std::fflush(stderr);
            std::abort();
    }
    return resizedImage(image, Size{size.width * ratio, size.height * ratio}, quality);
}

std::shared_ptr<Image> UIImageResize::thumbnailImage(const Image& image, int thumbnailSize,
                                                     int transparentBorder, int cornerRadius,
                                                     pf::InterpolationQuality quality) {
    double s = thumbnailSize;
    auto resized =
        resizedImageWithContentMode(image, UIViewContentMode::ScaleAspectFill, Size{s, s}, quality);
    if (!resized) {
        return nullptr;
    }
    Size size = resized->size();
    // A 400 x 300 image filled to 100 is 134 x 100 after rounding up, so the crop starts at x =
    // 17.
    Rect cropRect{std::round((size.width - s) / 2), std::round((size.height - s) / 2), s, s};
    auto cropped = croppedImage(*resized, cropRect);
    if (cropped && transparentBorder > 0) {
        cropped = UIImageAlpha::transparentBorderImage(*cropped, transparentBorder);
    }
    if (!cropped) {
        return nullptr;
    }
    // The border was added outside the square, so 100 with a border of 2 is 104 by now; passing
    // the border on makes the rounding follow the picture, not the frame.
    return UIImageRoundedCorner::roundedCornerImage(*cropped, cornerRadius, transparentBorder);
}

std::shared_ptr<Image> UIImageResize::resizedImage(const Image& image, Size newSize,
                                                   const cairo_matrix_t& transform,
                                                   bool drawTransposed,
                                                   pf::InterpolationQuality quality) {
    Rect newRect = Rect{0, 0, newSize.width, newSize.height}.integral();
    Rect transposedRect{0, 0, newRect.height, newRect.width};
    // True only for the exact identity matrix, since the shortcut below is given no transform to
    // apply.
    const bool upright = transform.xx == 1 && transform.yy == 1 && transform.xy == 0 &&
                         transform.yx == 0 && transform.x0 == 0 && transform.y0 == 0;
    const bool smooth =
        quality == pf::InterpolationQuality::Default || quality == pf::InterpolationQuality::Medium;
    const int newWidth = int(newRect.width), newHeight = int(newRect.height);
    // The common shrink of a photo to a thumbnail: the same averages, without Cairo's general
    // (and far slower) filter.
    if (upright && !drawTransposed && smooth && pf::isAreaShrink(image.pixelWidth(), newWidth) &&
        pf::isAreaShrink(image.pixelHeight(), newHeight)) {
        return pf::areaAveragedImage(image, newWidth, newHeight);
    }
    PixelFormat format = image.pixelFormat();
    auto context = pf::BitmapContext::create(int(newRect.width), int(newRect.height), format);
    if (!context) {
        return nullptr;
    }
    context->concat(transform);
    context->setInterpolationQuality(quality);
    // For a sideways image the rectangle has its sides swapped, and the transform turns it to fill
    // the canvas.
    context->drawImage(image, drawTransposed ? transposedRect : newRect);
    return context->makeImage();
}

// Turns what is drawn into the (transposed, for sideways images) rectangle upright.
cairo_matrix_t UIImageResize::transformForOrientation(const Image& image, Size newSize) {
    // Must round as the drawing overload does, or the turned picture would not line up with the
    // canvas.
    Rect newRect = Rect{0, 0, newSize.width, newSize.height}.integral();
    bool transposed = pf::orientationIsTransposed(image.imageOrientation());
    // The sides before turning: a sideways image going to 1200 x 1600 gives 1600 x 1200 here,
    // matching the swapped drawing rectangle.
    double w = transposed ? newRect.height : newRect.width;
    double h = transposed ? newRect.width : newRect.height;
    return pf::orientationTransform(image.imageOrientation(), w, h);
}

/*
 * Redraws images onto premultiplied ARGB canvases and frames them with transparency. The border
 * path first asks for an alpha copy where needed, draws the picture inset on a larger canvas, then
 * masks the result with a grey image of the same size. Sizes are counted in stored pixels, not
 * points.
 */
#include "capture/images/UIImageAlpha.h"

#include "platform/graphics/BitmapContext.h"

using pf::Image;
using pf::PixelFormat;
using pf::Rect;

// Judged by pixel format alone: an opaque picture stored as ARGB counts as having alpha.
bool UIImageAlpha::hasAlpha(const Image& image) {
    return image.pixelFormat() == PixelFormat::ARGBPremultiplied;
}

std::shared_ptr<Image> UIImageAlpha::imageWithAlpha(const std::shared_ptr<Image>& image) {
    if (!image || hasAlpha(*image)) {
        return image;
    }
    return imageWithAlpha(*image);
}

std::shared_ptr<Image> UIImageAlpha::imageWithAlpha(const Image& image) {
    int w = image.pixelWidth();
    int h = image.pixelHeight();
    auto context = pf::BitmapContext::create(w, h, PixelFormat::ARGBPremultiplied);
    if (!context) {
        return nullptr;
    }
    context->drawImage(image, Rect{0, 0, double(w), double(h)});
    // The pixels were copied in stored order, so scale and orientation must go along, or the
    // picture would show turned or at another size.
    return context->makeImage(image.scale(), image.imageOrientation());
}

std::shared_ptr<Image> UIImageAlpha::transparentBorderImage(const Image& image, int borderSize) {
    auto withAlpha = hasAlpha(image) ? nullptr : imageWithAlpha(image);
    const Image& source = withAlpha ? *withAlpha : image;
    // 100 x 80 with a border of 5 gives a 110 x 90 canvas, with the picture at (5, 5).
    int w = source.pixelWidth() + borderSize * 2;
    int h = source.pixelHeight() + borderSize * 2;
    auto context = pf::BitmapContext::create(w, h, PixelFormat::ARGBPremultiplied);
    if (!context) {
        return nullptr;
    }
    context->drawImage(source, Rect{double(borderSize), double(borderSize),
                                    double(source.pixelWidth()), double(source.pixelHeight())});
    auto drawn = context->makeImage();
    auto mask = newBorderMask(borderSize, pf::Size{double(w), double(h)});
    if (!drawn || !mask) {
        return nullptr;
    }
    return pf::BitmapContext::imageByMasking(*drawn, *mask);
}

std::shared_ptr<Image> UIImageAlpha::newBorderMask(int borderSize, pf::Size size) {
    auto context = pf::BitmapContext::create(int(size.width), int(size.height), PixelFormat::Gray);
    if (!context) {
        return nullptr;
    }
    // A new grey canvas is black; open the inside.
    context->fillRect(Rect{0, 0, size.width, size.height}.insetBy(borderSize, borderSize),
                      pf::Color{255, 255, 255, 255});
    return context->makeImage();
}

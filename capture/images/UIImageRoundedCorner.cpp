/*
 * Draws an image through a rounded-rectangle clip onto an ARGB canvas of the same pixel size. The
 * clip must be set before the drawing, since it affects only what is drawn after it.
 */
#include "capture/images/UIImageRoundedCorner.h"

#include "capture/images/UIImageAlpha.h"

using pf::Image;
using pf::Rect;

std::shared_ptr<Image> UIImageRoundedCorner::roundedCornerImage(const Image& image, int cornerSize,
                                                                int borderSize) {
    auto withAlpha = UIImageAlpha::hasAlpha(image) ? nullptr : UIImageAlpha::imageWithAlpha(image);
    const Image& source = withAlpha ? *withAlpha : image;
    double w = source.pixelWidth();
    double h = source.pixelHeight();
    auto context = pf::BitmapContext::create(int(w), int(h), pf::PixelFormat::ARGBPremultiplied);
    if (!context) {
        return nullptr;
    }
    context->beginPath();
    addRoundedRectToPath(
        Rect{double(borderSize), double(borderSize), w - borderSize * 2, h - borderSize * 2},
        *context, cornerSize, cornerSize);
    context->closePath();
    context->clip();
    context->drawImage(source, Rect{0, 0, w, h});
    return context->makeImage();
}

void UIImageRoundedCorner::addRoundedRectToPath(const Rect& rect, pf::BitmapContext& context,
                                                double ovalWidth, double ovalHeight) {
    // A zero radius would divide by zero below; the plain rectangle is the shape wanted then.
    if (ovalWidth == 0 || ovalHeight == 0) {
        context.addRect(rect);
        return;
    }
    // In units of the oval, so that arcs of radius 1 round every corner.
    context.saveState();
    context.translate(rect.x, rect.y);
    context.scale(ovalWidth, ovalHeight);
    // A 100 x 80 rectangle with radius 10 is 10 x 8 units; the path starts at (10, 4), the middle
    // of a side, and rounds the four corners in turn.
    double fw = rect.width / ovalWidth;
    double fh = rect.height / ovalHeight;
    context.moveTo(fw, fh / 2);
    context.addArcToPoint(fw, fh, fw / 2, fh, 1);
    context.addArcToPoint(0, fh, 0, fh / 2, 1);
    context.addArcToPoint(0, 0, fw / 2, 0, 1);
    context.addArcToPoint(fw, 0, fw, fh / 2, 1);
    context.closePath();
    // Drops the translation and scale, so the caller's image is drawn unscaled; the path stays for
    // its clip.
    context.restoreState();
}

/*
 * Draws a tile's photo from a copy that already has the tile's device pixels, so that a frame need
 * not scale it. prepare makes the photo and its copy from its arguments alone; setScaledImage
 * hands a copy to the view, and wantsScaledImage tells when one is needed. The copy and the last
 * request are each tied to a photo, a tile size and a scale, so a new photo or size makes both
 * stale without a reset. drawRect uses what fits pixel for pixel and leaves the rest to ImageView.
 */
#include "screens/browse/PhotoGridImageView.h"

#include <cmath>

#include "capture/images/UIImageResize.h"
#include "platform/ui/GraphicsContext.h"

namespace {

bool sameSize(pf::Size a, pf::Size b) {
    return std::abs(a.width - b.width) < 1e-6 && std::abs(a.height - b.height) < 1e-6;
}

}  // namespace

pf::Size PhotoGridImageView::boundsSize() const {
    return {bounds().width, bounds().height};
}

PhotoGridImageView::PhotoGridImageView() {
    setContentMode(pf::ui::ContentMode::ScaleAspectFill);
    setClipsToBounds(true);
}

pf::Size PhotoGridImageView::filledPixels(pf::Size size, pf::Size tile, double scale) {
    if (size.width <= 0 || size.height <= 0 || tile.width <= 0 || tile.height <= 0 || scale <= 0) {
        return {};
    }
    const pf::Rect filled = pf::ui::placeContent(pf::ui::ContentMode::ScaleAspectFill, size,
                                                 {0, 0, tile.width, tile.height});
    // Rounded to whole pixels: a 640 x 480 photo on a 159.5-point square at scale 2 fills about
    // 212.67 x 159.5 points, so 425 x 319 pixels. The longer side runs past the tile and is
    // clipped.
    return {double(std::lround(filled.width * scale)), double(std::lround(filled.height * scale))};
}

std::shared_ptr<const pf::Image> PhotoGridImageView::scaledForTile(const pf::Image& bitmap,
                                                                   pf::Size tile, double scale) {
    const pf::Size pixels = filledPixels(bitmap.size(), tile, scale);
    if (pixels.width < 1 || pixels.height < 1) {
        return nullptr;
    }
    if (bitmap.imageOrientation() == pf::ImageOrientation::Up &&
        bitmap.pixelWidth() == int(pixels.width) && bitmap.pixelHeight() == int(pixels.height)) {
        return nullptr;  // drawn there pixel for pixel already
    }
    // Bilinear, as the photo drawn scaled was: the copy looks the same, and costs little.
    return UIImageResize::resizedImage(bitmap, pixels, pf::InterpolationQuality::Low);
}

PhotoGridTilePhoto PhotoGridImageView::prepare(const std::shared_ptr<const pf::Image>& photo,
                                               pf::Size tile, double scale) {
    PhotoGridTilePhoto ready;
    if (!photo) {
        return ready;
    }
    ready.shown = std::make_shared<const pf::ui::Image>(photo);
    if (auto scaled = scaledForTile(*photo, tile, scale)) {
        ready.scaled = std::make_shared<const pf::ui::Image>(std::move(scaled));
    }
    // The drawing form (a look over every pixel, or a turned copy) is made here rather than at
    // the first frame that draws it.
    (ready.scaled ? ready.scaled : ready.shown)->memoryCost();
    return ready;
}

// The photo is held weakly, so a record does not keep an old one in memory; once that photo is
// gone, the record fits nothing.
bool PhotoGridImageView::preparedFits(const Prepared& prepared, double scale) const {
    const auto& shown = image();
    return shown && prepared.scale == scale && sameSize(prepared.tile, boundsSize()) &&
           prepared.from.lock() == shown->bitmap();
}

// The copy must come from the photo shown now, as it is filed under that photo's bitmap without a
// check. Tile and scale are those it was made for, so if the tile was resized meanwhile the copy
// does not fit and wantsScaledImage can ask again.
void PhotoGridImageView::setScaledImage(std::shared_ptr<const pf::ui::Image> scaled, pf::Size tile,
                                        double scale) {
    const auto& shown = image();
    scaled_ = shown ? std::move(scaled) : nullptr;
    scaledFor_ = scaled_ ? Prepared{shown->bitmap(), tile, scale} : Prepared{};
    setNeedsDisplay();
}

bool PhotoGridImageView::wantsScaledImage(double scale) const {
    const auto& shown = image();
    // A request noted for this photo, tile and scale is enough to stop another, so repeated
    // layouts do not ask twice, even when no copy came of it.
    if (!shown || (scaled_ && preparedFits(scaledFor_, scale)) || preparedFits(requested_, scale)) {
        return false;
    }
    const pf::Image& bitmap = *shown->bitmap();
    const pf::Size pixels = filledPixels(bitmap.size(), boundsSize(), scale);
    if (pixels.width < 1 || pixels.height < 1) {
        return false;
    }
    // A turned photo needs a copy even at the right size, since drawPixelForPixel takes only
    // upright bitmaps.
    return bitmap.imageOrientation() != pf::ImageOrientation::Up ||
           bitmap.pixelWidth() != int(pixels.width) || bitmap.pixelHeight() != int(pixels.height);
}

void PhotoGridImageView::setScaledImageRequested(double scale) {
    const auto& shown = image();
    requested_ = shown ? Prepared{shown->bitmap(), boundsSize(), scale} : Prepared{};
}

std::shared_ptr<const pf::Image> PhotoGridImageView::scaledImageFor(double scale) const {
    return scaled_ && preparedFits(scaledFor_, scale) ? scaled_->bitmap() : nullptr;
}

bool PhotoGridImageView::drawPixelForPixel(pf::ui::GraphicsContext& context, const pf::Rect& place,
                                           const pf::ui::Image& image) {
    const pf::ui::AffineTransform m = context.getCTM();
    const pf::Image& bitmap = *image.bitmap();
    const double width = bitmap.pixelWidth();
    const double height = bitmap.pixelHeight();
    if (m.b != 0 || m.c != 0 || m.a <= 0 || m.d <= 0 ||
        bitmap.imageOrientation() != pf::ImageOrientation::Up ||
        double(std::lround(place.width * m.a)) != width ||
        double(std::lround(place.height * m.d)) != height) {
        return false;
    }
    // Centred on the place, on whole device pixels: a shift of under half a pixel at most.
    const double x = std::round(m.tx + m.a * place.x + (m.a * place.width - width) / 2);
    const double y = std::round(m.ty + m.d * place.y + (m.d * place.height - height) / 2);
    context.saveGState();
    // Undoes the scale but not the shift: one unit is now one device pixel while the origin stays
    // at tx, ty, which is why those are taken off x and y below.
    context.scaleCTM(1 / m.a, 1 / m.d);
    context.drawBitmap({x - m.tx, y - m.ty, width, height}, image);
    context.restoreGState();
    return true;
}

void PhotoGridImageView::drawRect(const pf::Rect& rect) {
    pf::ui::GraphicsContext* context = pf::ui::currentContext();
    const auto& shown = image();
    if (shown && context && !isHighlighted() && !isAnimating() && shown->capInsets().isZero()) {
        const pf::Rect place = pf::ui::placeContent(contentMode(), shown->size(), bounds());
        // The copy made for the tile, else the photo itself when it has the tile's pixels.
        const bool copyFits = scaled_ && scaledFor_.from.lock() == shown->bitmap();
        // The copy was matched by photo alone; its pixel size is tested in this call. One left
        // from another tile size is refused, and ImageView draws the photo scaled until a new copy
        // arrives.
        if (drawPixelForPixel(*context, place, copyFits ? *scaled_ : *shown)) {
            return;
        }
    }
    ImageView::drawRect(rect);
}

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

bool PhotoGridImageView::preparedFits(const Prepared& prepared, double scale) const {
    const auto& shown = image();
    return shown && prepared.scale == scale && sameSize(prepared.tile, boundsSize()) &&
           prepared.from.lock() == shown->bitmap();
}

void PhotoGridImageView::setScaledImage(std::shared_ptr<const pf::ui::Image> scaled, pf::Size tile,
                                        double scale) {
    const auto& shown = image();
    scaled_ = shown ? std::move(scaled) : nullptr;
    scaledFor_ = scaled_ ? Prepared{shown->bitmap(), tile, scale} : Prepared{};
    setNeedsDisplay();
}

bool PhotoGridImageView::wantsScaledImage(double scale) const {
    const auto& shown = image();
    if (!shown || (scaled_ && preparedFits(scaledFor_, scale)) || preparedFits(requested_, scale)) {
        return false;
    }
    const pf::Image& bitmap = *shown->bitmap();
    const pf::Size pixels = filledPixels(bitmap.size(), boundsSize(), scale);
    if (pixels.width < 1 || pixels.height < 1) {
        return false;
    }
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

void PhotoGridImageView::drawRect(const pf::Rect& rect) {
    pf::ui::GraphicsContext* context = pf::ui::currentContext();
    const auto& shown = image();
    if (scaled_ && shown && context && !isHighlighted() && !isAnimating() &&
        scaledFor_.from.lock() == shown->bitmap()) {
        // Drawn at the scale the copy was made for when the photo's place covers as many
        // device pixels as the copy has; laid exactly over that place, nothing is resampled.
        const pf::ui::AffineTransform m = context->getCTM();
        const pf::Rect place = pf::ui::placeContent(contentMode(), shown->size(), bounds());
        const double width = scaled_->bitmap()->pixelWidth();
        const double height = scaled_->bitmap()->pixelHeight();
        if (m.b == 0 && m.c == 0 && m.a > 0 && m.d > 0 &&
            double(std::lround(place.width * m.a)) == width &&
            double(std::lround(place.height * m.d)) == height) {
            const pf::Rect exact{place.x + (place.width - width / m.a) / 2,
                                 place.y + (place.height - height / m.d) / 2, width / m.a,
                                 height / m.d};
            context->drawBitmap(exact, *scaled_);
            return;
        }
    }
    ImageView::drawRect(rect);
}

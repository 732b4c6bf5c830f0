#include "screens/browse/PhotoGridTileLabel.h"

#include <cmath>
#include <map>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "screens/browse/PhotoGridImageView.h"

namespace {

// Room around the bounds for the shadow, which the label does not clip.
constexpr double kMargin = 2;
// Thirty-one days on the few tile widths; past this the pictures are made again.
constexpr size_t kMostShared = 256;

std::map<PhotoGridTileLabel::PictureKey, std::shared_ptr<const pf::ui::Image>>& shared() {
    static std::map<PhotoGridTileLabel::PictureKey, std::shared_ptr<const pf::ui::Image>> made;
    return made;
}

}  // namespace

std::shared_ptr<const pf::ui::Image> PhotoGridTileLabel::picture(const PictureKey& key,
                                                                 const pf::Rect& rect) {
    if (last_ && key == lastKey_) {
        return last_;
    }
    std::shared_ptr<const pf::ui::Image> made;
    if (shares_) {
        auto found = shared().find(key);
        if (found != shared().end()) {
            made = found->second;
        }
    }
    if (!made) {
        const pf::Rect b = bounds();
        const double scale = std::get<3>(key);
        pf::ui::ImageContext picture({b.width + 2 * kMargin, b.height + 2 * kMargin}, false, scale);
        picture.context().translateCTM(kMargin - b.x, kMargin - b.y);
        Label::drawRect(rect);
        made = std::make_shared<const pf::ui::Image>(picture.image());
        if (shares_) {
            if (shared().size() >= kMostShared) {
                shared().clear();
            }
            shared().emplace(key, made);
        }
    }
    lastKey_ = key;
    last_ = made;
    return made;
}

void PhotoGridTileLabel::drawRect(const pf::Rect& rect) {
    pf::ui::GraphicsContext* context = pf::ui::currentContext();
    const pf::ui::AffineTransform m = context ? context->getCTM() : pf::ui::AffineTransform{};
    const pf::Rect b = bounds();
    // A copy must land on whole device pixels, where the picture was drawn: turned or zoomed
    // drawing, fractional scales and places between pixels are left to the label.
    const double scale = m.a;
    const double x = m.tx + scale * (b.x - kMargin), y = m.ty + scale * (b.y - kMargin);
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    if (!context || text().empty() || m.b != 0 || m.c != 0 || m.a != m.d || scale < 1 ||
        !whole(scale) || !whole(x) || !whole(y)) {
        Label::drawRect(rect);
        return;
    }
    auto made = picture({text(), b.width, b.height, scale}, rect);
    const pf::Image& bitmap = *made->bitmap();
    const pf::Rect place{b.x - kMargin, b.y - kMargin, bitmap.pixelWidth() / scale,
                         bitmap.pixelHeight() / scale};
    if (!PhotoGridImageView::drawPixelForPixel(*context, place, *made)) {
        context->drawBitmap(place, *made);
    }
}

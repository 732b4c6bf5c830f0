#include "screens/browse/PhotoGridDateLabel.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"

namespace {

// Room around the bounds for the shadow, which the label does not clip.
constexpr double kMargin = 2;
// Thirty-one days on the few tile widths; past this the pictures are made again.
constexpr size_t kMostPictures = 256;

using PictureKey = std::tuple<std::string, double, double, double>;

std::map<PictureKey, std::shared_ptr<const pf::ui::Image>>& pictures() {
    static std::map<PictureKey, std::shared_ptr<const pf::ui::Image>> made;
    return made;
}

}  // namespace

void PhotoGridDateLabel::drawRect(const pf::Rect& rect) {
    pf::ui::GraphicsContext* context = pf::ui::currentContext();
    const pf::ui::AffineTransform m = context ? context->getCTM() : pf::ui::AffineTransform{};
    const pf::Rect b = bounds();
    // Below scale 2 the glyphs are cached by Qt already, and a copy could land between
    // pixels; turned or zoomed drawing is left to the label too.
    const double scale = m.a;
    if (!context || text().empty() || m.b != 0 || m.c != 0 || m.a != m.d || scale < 2 ||
        std::floor(scale) != scale) {
        Label::drawRect(rect);
        return;
    }
    const PictureKey key{text(), b.width, b.height, scale};
    auto& made = pictures();
    auto found = made.find(key);
    if (found == made.end()) {
        if (made.size() >= kMostPictures) {
            made.clear();
        }
        pf::ui::ImageContext picture({b.width + 2 * kMargin, b.height + 2 * kMargin}, false, scale);
        picture.context().translateCTM(kMargin - b.x, kMargin - b.y);
        Label::drawRect(rect);
        found = made.emplace(key, std::make_shared<const pf::ui::Image>(picture.image())).first;
    }
    const pf::Image& bitmap = *found->second->bitmap();
    context->drawBitmap(
        {b.x - kMargin, b.y - kMargin, bitmap.pixelWidth() / scale, bitmap.pixelHeight() / scale},
        *found->second);
}

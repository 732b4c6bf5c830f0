#include "Cal/src/CalTileView.h"

#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"

namespace {

// The stretchable form of a tile background, made once per artwork: a new stretchable image
// would convert its pixels for drawing again on every frame of a slide.
std::shared_ptr<pf::ui::Image> calTileBackground(const char* name) {
    static std::map<std::pair<const pf::ui::Image*, std::string>, std::shared_ptr<pf::ui::Image>>
        stretched;
    auto image = pf::ui::Image::imageNamed(name);
    if (!image)
        return nullptr;
    auto& slot = stretched[{image.get(), name}];
    if (!slot)
        slot = image->stretchableImage(9, 0);
    return slot;
}

// Day numbers measured once: every tile draws one of 31 texts in the same font.
pf::Size calDayTextSize(unsigned day, const pf::ui::Font& font) {
    static std::map<unsigned, pf::Size> sizes;
    auto found = sizes.find(day);
    if (found == sizes.end())
        found = sizes.emplace(day, pf::ui::sizeWithFont(std::to_string(day), font)).first;
    return found->second;
}

// What a tile shows under its highlight: the background (null for none), the number's fill for
// a tile without background (dim for the adjacent months) and the day (0 for none).
struct CalTileFace {
    const char* background;
    bool dim;
    unsigned day;
};

// The face drawn in a tile's own coordinates; backgrounds reach one point above the tile.
void drawCalTileFace(pf::ui::GraphicsContext& context, const CalTileFace& face) {
    if (face.background) {
        if (auto image = calTileBackground(face.background))
            image->drawInRect(context, {0, -1, CalTileView::kWidth + 1, CalTileView::kHeight + 1});
        context.setFillColor(pf::ui::Color::whiteColor());
    } else {
        auto fill = pf::ui::Image::imageNamed(face.dim ? "Cal.bundle/kal_tile_dim_text_fill.png"
                                                       : "Cal.bundle/kal_tile_text_fill.png");
        context.setFillColor(fill ? pf::ui::Color::patternImage(fill) : pf::ui::Color::white(0.2));
    }
    if (face.day) {
        pf::ui::Font font = pf::ui::Font::boldSystemFontOfSize(19);
        pf::Size size = calDayTextSize(face.day, font);
        double x = std::round((CalTileView::kWidth - size.width) / 2) - 1;
        double y = std::round((CalTileView::kHeight - size.height) / 2) + 3;
        context.drawTextAtPoint(std::to_string(face.day), {x, y}, font);
    }
}

// Each face drawn once per scale and kept: a slide draws every tile of two months on each
// frame, and numbers filled with a pattern are slow to draw. At most five looks of 32 days.
std::shared_ptr<pf::ui::Image> calTileFaceImage(const CalTileFace& face, double scale) {
    using Key = std::tuple<std::string, bool, unsigned, double>;
    static std::map<Key, std::shared_ptr<pf::ui::Image>> faces;
    Key key{face.background ? face.background : "", face.background ? false : face.dim, face.day,
            scale};
    auto& slot = faces[key];
    if (!slot) {
        pf::ui::ImageContext surface({CalTileView::kWidth + 1, CalTileView::kHeight + 1}, false,
                                     scale);
        surface.context().translateCTM(0, 1);
        drawCalTileFace(surface.context(), face);
        if (auto pixels = surface.image())
            slot = std::make_shared<pf::ui::Image>(std::move(pixels));
    }
    return slot;
}

}  // namespace

CalTileView::CalTileView(const pf::Rect& frame) : View(frame), origin_{frame.x, frame.y} {
    setOpaque(false);
    setBackgroundColor(pf::ui::Color::clear());
    setClipsToBounds(false);
    resetState();
}

void CalTileView::resetState() {
    setFrame({origin_.x, origin_.y, kWidth, kHeight});
    date_.reset();
    selected_ = highlighted_ = marked_ = 0;
    type_ = 0;
    setNeedsDisplay();
}

void CalTileView::setDate(std::optional<CalDate> date) {
    if (date_ == date)
        return;
    date_ = date;
    setNeedsDisplay();
}

void CalTileView::setSelected(bool selected) {
    if (bool(selected_) == selected)
        return;
    selected_ = selected;
    setNeedsDisplay();
}

void CalTileView::setHighlighted(bool highlighted) {
    if (bool(highlighted_) == highlighted)
        return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void CalTileView::setMarked(bool marked) {
    if (bool(marked_) == marked)
        return;
    marked_ = marked;
    setNeedsDisplay();
}

void CalTileView::setType(Type type) {
    if (this->type() == type)
        return;
    type_ = unsigned(type);
    setNeedsDisplay();
}

void CalTileView::drawRect(const pf::Rect&) {
    pf::ui::GraphicsContext* context = pf::ui::currentContext();
    if (!context)
        return;
    CalTileFace face{nullptr, belongsToAdjacentMonth(), date_ ? unsigned(date_->day()) : 0u};
    if (selected_)
        face.background = "Cal.bundle/kal_tile_today_selected.png";
    else if (isToday())
        face.background = "Cal.bundle/kal_tile_today.png";
    else if (marked_ && !belongsToAdjacentMonth())
        face.background = "Cal.bundle/kal_tile_selected.png";
    if (auto image = calTileFaceImage(face, context->baseScale()))
        context->drawImage({0, -1, kWidth + 1, kHeight + 1}, *image);
    else
        drawCalTileFace(*context, face);
    if (highlighted_) {
        context->setFillColor(pf::ui::Color::white(0.25, 0.3));
        context->fillRect({0, 0, kWidth, kHeight});
    }
}

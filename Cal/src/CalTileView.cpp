#include "Cal/src/CalTileView.h"

#include <cmath>
#include <map>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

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
    pf::ui::Font font = pf::ui::Font::boldSystemFontOfSize(19);
    const char* background = nullptr;
    if (selected_)
        background = "Cal.bundle/kal_tile_today_selected.png";
    else if (isToday())
        background = "Cal.bundle/kal_tile_today.png";
    else if (marked_ && !belongsToAdjacentMonth())
        background = "Cal.bundle/kal_tile_selected.png";
    if (background) {
        if (auto image = calTileBackground(background))
            image->drawInRect(*context, {0, -1, kWidth + 1, kHeight + 1});
        context->setFillColor(pf::ui::Color::whiteColor());
    } else {
        auto fill = pf::ui::Image::imageNamed(belongsToAdjacentMonth()
                                                  ? "Cal.bundle/kal_tile_dim_text_fill.png"
                                                  : "Cal.bundle/kal_tile_text_fill.png");
        context->setFillColor(fill ? pf::ui::Color::patternImage(fill) : pf::ui::Color::white(0.2));
    }
    if (date_) {
        std::string text = std::to_string(date_->day());
        pf::Size size = calDayTextSize(date_->day(), font);
        double x = std::round((kWidth - size.width) / 2) - 1;
        double y = std::round((kHeight - size.height) / 2) + 3;
        context->drawTextAtPoint(text, {x, y}, font);
    }
    if (highlighted_) {
        context->setFillColor(pf::ui::Color::white(0.25, 0.3));
        context->fillRect({0, 0, kWidth, kHeight});
    }
}

// Toolbar layout and its default gradient.
#include "platform/ui/Toolbar.h"

#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

namespace {
// Lays out a row of bar items and paints a gradient behind them. setItems swaps the item views and
// lays them out before it returns. layoutSubviews walks the items twice, first to measure and then
// to place, so both passes must sort items into the same kinds and count the same gaps.
constexpr double kMargin = 6, kGap = 8;
}

Toolbar::Toolbar(const Rect& frame) : View(frame) {
    setAutoresizingMask(kFlexibleWidth);
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // The views are removed from this list, not by asking the old items again, so exactly those
    // that were added go.
    for (auto& v : shown_)
        v->removeFromSuperview();
    shown_.clear();
    items_ = std::move(items);
    for (auto& item : items_) {
        if (auto view = item->itemView()) {
            shown_.push_back(view);
            addSubview(view);
        }
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void Toolbar::layoutSubviews() {
    const Rect& b = bounds();
    double used = 0;
    int flexible = 0;
    for (auto& item : items_) {
        if (item->isFlexibleSpace())
            ++flexible;
        else if (item->isSpace())
            used += item->width;
        else if (auto view = item->itemView())
            used += view->frame().width + kGap;
    }
    // Each view counts a gap after it, so the last one's is given back: at width 320, two 50-wide
    // views around one flexible space use 116, leaving 200, and the second ends at 314.
    double spare = std::max(0.0, b.width - 2 * kMargin - used + kGap);
    double x = kMargin;
    for (auto& item : items_) {
        if (item->isFlexibleSpace()) {
            x += spare / flexible;
        } else if (item->isSpace()) {
            x += item->width;
        } else if (auto view = item->itemView()) {
            Rect f = view->frame();
            view->setFrame({x, std::floor((b.height - f.height) / 2), f.width, f.height});
            x += f.width + kGap;
        }
    }
}

void Toolbar::drawRect(const Rect&) {
    GraphicsContext* c = currentContext();
    const Rect& b = bounds();
    Color tint = tintColor.value_or(Color::rgba(0.43, 0.52, 0.64));
    c->drawLinearGradient(
        {{Color::rgba(std::min(1.0, tint.red * 1.25), std::min(1.0, tint.green * 1.25),
                      std::min(1.0, tint.blue * 1.25)),
          tint},
         {0, 1}},
        {0, 0}, {0, b.height}, 0);
    c->setFillColor(Color::white(0, 0.5));
    c->fillRect({0, 0, b.width, 1});
}

}  // namespace pf::ui

// Drawing the callout bubble.
#include "platform/map/CalloutView.h"

#include <algorithm>

#include "platform/ui/BezierPath.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"

namespace pf {

namespace {
// Sizes and paints a dark rounded bubble with an arrow at its foot, a title and, if there is one,
// a subtitle below it. fittingSize and drawRect use the same fonts and margins, so a change to one
// needs the same change in the other. The lowest kArrowHeight points of the bounds belong to the
// arrow.
constexpr double kPadding = 10;
constexpr double kRadius = 7;
ui::Font titleFont() {
    return ui::Font::boldSystemFontOfSize(15);
}
ui::Font subtitleFont() {
    return ui::Font::systemFontOfSize(12);
}
}  // namespace

CalloutView::CalloutView(std::string title, std::string subtitle)
    : title_(std::move(title)), subtitle_(std::move(subtitle)) {
    setOpaque(false);
    setUserInteractionEnabled(false);
}

Size CalloutView::fittingSize(double maximumWidth) const {
    Size t = ui::sizeWithFont(title_, titleFont());
    Size s = subtitle_.empty() ? Size{} : ui::sizeWithFont(subtitle_, subtitleFont());
    // The wider text, at least 40, plus both paddings: texts of 100 and 60 give 120, and a
    // maximumWidth of 80 cuts that to 80, where drawRect shortens the text with a truncated tail.
    double width = std::min(maximumWidth, std::max({t.width, s.width, 40.0}) + 2 * kPadding);
    double height = t.height + (subtitle_.empty() ? 0 : s.height + 2) + 2 * 7 + kArrowHeight;
    return {width, height};
}

void CalloutView::drawRect(const Rect&) {
    ui::GraphicsContext& c = *ui::currentContext();
    Rect b = bounds();
    Rect bubble{0, 0, b.width, b.height - kArrowHeight};
    c.saveGState();
    c.setFillColor(ui::Color::rgba(0.08, 0.08, 0.1, 0.88));
    c.beginPath();
    c.addPath(ui::BezierPath::roundedRect(bubble, kRadius));
    // The arrow is 16 wide and 8 high, its tip in the middle of the bottom edge.
    c.moveTo(b.width / 2 - kArrowHeight, bubble.height);
    c.addLineTo(b.width / 2, b.height);
    c.addLineTo(b.width / 2 + kArrowHeight, bubble.height);
    c.closePath();
    c.fillPath();
    c.setFillColor(ui::Color::white(1));
    Size t = ui::sizeWithFont(title_, titleFont());
    c.drawText(title_, {kPadding, 7, bubble.width - 2 * kPadding, t.height}, titleFont(),
               ui::TextAlignment::Center, ui::LineBreakMode::TailTruncation);
    if (!subtitle_.empty()) {
        c.setFillColor(ui::Color::rgba(0.85, 0.85, 0.88));
        c.drawText(subtitle_, {kPadding, 7 + t.height + 2, bubble.width - 2 * kPadding, 16},
                   subtitleFont(), ui::TextAlignment::Center, ui::LineBreakMode::TailTruncation);
    }
    c.restoreGState();
}

}  // namespace pf

// The round progress pie's drawing.
#include "widgets/RoundProgressView.h"

#include <numbers>

#include "platform/ui/GraphicsContext.h"

using namespace pf::ui;

// Draws a pie whose filled slice follows the progress; a new value is just stored and a redraw
// asked for, and drawRect() works the slice out afresh each time.
RoundProgressView::RoundProgressView(const pf::Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
}

void RoundProgressView::setProgress(float progress) {
    progress_ = progress;
    setNeedsDisplay();
}

void RoundProgressView::drawRect(const pf::Rect&) {
    GraphicsContext* context = currentContext();
    if (!context) {
        return;
    }
    const pf::Rect& b = bounds();
    // The inset leaves room for the outline, which reaches 1 beyond the disc's edge.
    pf::Rect disc{b.x + 2, b.y + 2, b.width - 4, b.height - 4};
    context->setStrokeColor(Color::whiteColor());
    context->setFillColor(Color::white(1, 0.1));
    context->setLineWidth(2);
    context->fillEllipseInRect(disc);
    context->strokeEllipseInRect(disc);
    context->setFillColor(Color::whiteColor());
    pf::Point c{b.width / 2, b.height / 2};
    constexpr double kTop = -std::numbers::pi / 2;
    context->beginPath();
    context->moveTo(c.x, c.y);
    // At 0.25 the end angle is 0, pointing right, so a quarter is filled.
    context->addArc(c.x, c.y, (b.width - 4) / 2, kTop, progress_ * 2 * std::numbers::pi + kTop,
                    true);
    context->closePath();
    context->fillPath();
}

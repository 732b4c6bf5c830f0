// BKLabel: drawing the whole line around the frame's middle.
#include "libBetaKit/BKLabel.h"

#include <cmath>

#include "platform/ui/GraphicsContext.h"

using namespace pf::ui;

// Leaves a line that fits to the base class and draws a taller one itself, in a box reaching
// beyond the frame.
void BKLabel::drawRect(const pf::Rect& rect) {
    double line = font().lineHeight();
    if (line <= bounds().height)
        return Label::drawRect(rect);
    GraphicsContext* context = currentContext();
    if (!context || text().empty())
        return;
    const pf::Rect& b = bounds();
    pf::Rect box{b.x, b.y + std::floor((b.height - line) / 2), b.width, line};
    context->setFillColor(textColor());
    context->drawText(text(), box, font(), textAlignment(), LineBreakMode::TailTruncation);
}

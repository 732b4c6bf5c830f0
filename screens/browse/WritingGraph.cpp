/*
 * Draws the rules first, then the series from left to right, each point's line before its dot.
 * Half a dot is kept free above the top rule and below the bottom one, so that dots on the highest
 * and lowest values are not cut off. The colours are read at each drawing.
 */
#include "screens/browse/WritingGraph.h"

#include "platform/ui/GraphicsContext.h"

WritingGraph::WritingGraph(const pf::Rect& frame) : View(frame) {
    setBackgroundColor(pf::ui::Color::clear());
    setOpaque(false);
}

// Higher values lie further up: at height 65 the usable span is 60, so value 5 gives y 2.5 and
// value 0 gives 62.5.
double WritingGraph::ruleY(double height, int value) {
    const double b = height - kDotSize;
    return b / kMaxValue * (kMaxValue - value) + kDotSize / 2;
}

// Keeps 6 free on either side. At width 77 the points are 10 apart, from x 8.5 to 68.5. The index
// is not checked and must be below kSeries.size().
pf::Point WritingGraph::dotCentre(pf::Size size, size_t index) {
    const double b = size.height - kDotSize;
    const double f = size.width - 12 - kDotSize;
    const double x = f / double(kSeries.size() - 1) * double(index) + 6;
    const double y = b / kMaxValue * (kMaxValue - kSeries[index]);
    return {x + kDotSize / 2, y + kDotSize / 2};
}

void WritingGraph::drawRect(const pf::Rect&) {
    pf::ui::GraphicsContext* context = pf::ui::currentContext();
    if (!context) {
        return;
    }
    const pf::Size size{bounds().width, bounds().height};
    const double b = size.height - kDotSize;
    context->saveGState();
    context->setLineWidth(0.5);
    context->setStrokeColor(barColor);
    // Here k counts from the top, so line k is the rule of value kMaxValue - k.
    for (int k = 0; k <= kMaxValue; ++k) {
        const double y = b / kMaxValue * k + kDotSize / 2;
        context->beginPath();
        context->moveTo(0, y);
        context->addLineTo(size.width, y);
        context->strokePath();
    }
    // Each joining line goes first, so that the dots cover its ends.
    for (size_t i = 0; i < kSeries.size(); ++i) {
        const pf::Point centre = dotCentre(size, i);
        if (i > 0) {
            const pf::Point previous = dotCentre(size, i - 1);
            context->setStrokeColor(connectColor);
            context->beginPath();
            context->moveTo(previous.x, previous.y);
            context->addLineTo(centre.x, centre.y);
            context->strokePath();
        }
        context->setFillColor(dotColor);
        context->fillEllipseInRect(
            {centre.x - kDotSize / 2, centre.y - kDotSize / 2, kDotSize, kDotSize});
    }
    context->restoreGState();
}

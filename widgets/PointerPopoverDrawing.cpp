// The bubble's drawing: the box with its arrow and shadow, the title band and the dividers.
#include "platform/ui/GraphicsContext.h"
#include "widgets/PointerPopover.h"

using pf::Point;
using pf::Rect;
using namespace pf::ui;

namespace {
constexpr double kR = PointerPopover::kCornerRadius, kC = PointerPopover::kCornerControl;
constexpr double kHalf = PointerPopover::kArrowHalfWidth, kCurve = PointerPopover::kArrowCurve;

// The box's top edge from its top-left corner to its top-right corner, with the arrow when
// it points up.
void topEdge(BezierPath& path, const Rect& box, Point tip, bool arrowOnTop) {
    double minX = box.x, minY = box.y, maxX = box.maxX();
    // curveTo takes the end point first, then the two control points. With the box at (10, 20),
    // the pen arrives at (10, 24) and this bends to (14, 20) through (10, 21.8) and (11.8, 20).
    path.curveTo({minX + kR, minY}, {minX, minY + kC}, {minX + kC, minY});
    if (arrowOnTop) {
        path.lineTo({tip.x - kHalf, minY});
        // Repeating the tip as the second control point draws the side into a sharp point, while
        // the first control lies on the box edge, so the curve leaves that edge smoothly.
        path.curveTo(tip, {tip.x - kCurve, minY}, tip);
        path.curveTo({tip.x + kHalf, minY}, tip, {tip.x + kCurve, minY});
    }
    path.lineTo({maxX - kR, minY});
    path.curveTo({maxX, minY + kR}, {maxX - kC, minY}, {maxX, minY + kC});
}
}  // namespace

// Walks clockwise from just under the top-left corner. Exactly one edge carries the arrow: the top
// through topEdge, or the bottom when above_ is set.
BezierPath PointerPopover::outline() const {
    const Rect& b = boxFrame_;
    double minX = b.x, minY = b.y, maxX = b.maxX(), maxY = b.maxY();
    Point tip = arrowPoint_;
    BezierPath path;
    path.moveTo({minX, minY + kR});
    topEdge(path, b, tip, !above_);
    path.lineTo({maxX, maxY - kR});
    path.curveTo({maxX - kR, maxY}, {maxX, maxY - kC}, {maxX - kC, maxY});
    if (above_) {
        path.lineTo({tip.x + kHalf, maxY});
        path.curveTo(tip, {tip.x + kCurve, maxY}, tip);
        path.curveTo({tip.x - kHalf, maxY}, tip, {tip.x - kCurve, maxY});
    }
    path.lineTo({minX + kR, maxY});
    path.curveTo({minX, maxY - kR}, {minX + kC, maxY}, {minX, maxY - kC});
    path.close();
    return path;
}

void PointerPopover::drawTitleBand() {
    GraphicsContext* context = currentContext();
    const Rect& b = boxFrame_;
    // A title 20 high gives a band of 20 + 2 × 10 = 40.
    double band = titleView_->frame().height + 2 * kBoxInset;
    if (band <= 0)
        return;
    double midX = b.x + b.width / 2;
    BezierPath path;
    path.moveTo({b.x, b.y + band});
    path.lineTo({b.x, b.y + kR});
    // Shares topEdge with the outline, so the band follows the same corners and, when the arrow
    // points up, fills the arrow too.
    topEdge(path, b, arrowPoint_, !above_);
    path.lineTo({b.maxX(), b.y + band});
    path.close();
    context->saveGState();
    context->beginTransparencyLayer();
    context->beginPath();
    context->addPath(path);
    context->clip();
    Gradient gradient{{Color::white(1, 0.95), Color::white(0.93, 0.95)}, {0, 1}};
    context->drawLinearGradient(gradient, {midX, above_ ? b.y : b.y - kArrowHeight},
                                {midX, b.y + band}, 0);
    context->endTransparencyLayer();
    context->restoreGState();
    // Drawn after the state is restored, so the band's clip does not cut this hairline, which lies
    // just below it.
    context->setFillColor(Color::white(0.741, 0.5));
    context->fillRect({b.x, b.y + band, b.width, 0.5});
}

void PointerPopover::drawRect(const Rect&) {
    GraphicsContext* context = currentContext();
    if (!context || !contentView_)
        return;
    const Rect& b = boxFrame_;
    double midX = b.x + b.width / 2;
    context->saveGState();
    // The shadow is set before the layer opens, so it falls from the finished shape as a whole;
    // the clip comes inside the layer and bounds the gradient.
    context->setShadow({0, 1}, 10, Color::white(0, 0.4));
    context->beginTransparencyLayer();
    context->beginPath();
    context->addPath(outline());
    context->clip();
    Gradient gradient{{Color::white(1, 0.95), Color::white(0.98, 0.95)}, {0, 1}};
    // The gradient spans the arrow as well. A box from y 100 to 180 is shaded from 100 to 192 with
    // the arrow below, or from 88 to 180 with it on top.
    context->drawLinearGradient(gradient, {midX, above_ ? b.y : b.y - kArrowHeight},
                                {midX, above_ ? b.maxY() + kArrowHeight : b.maxY()}, 0);
    context->endTransparencyLayer();
    context->restoreGState();
    if (titleView_)
        drawTitleBand();
    if (showDividerRects_) {
        context->setFillColor(textColor().withAlpha(0.15));
        Point origin{contentView_->frame().x, contentView_->frame().y};
        for (const Rect& r : dividerRects_)
            context->fillRect({r.x + origin.x, r.y + origin.y, r.width, r.height});
    }
}

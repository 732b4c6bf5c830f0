// Drawing a view tree: background, the view's own drawRect, then its subviews.
#include <QPainter>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/View.h"

namespace pf::ui {

// Paints a view and everything under it into a graphics context. renderInContext applies the mask
// and calls drawTree, which paints the view and calls renderInContext again for its visible
// children, back to front. The context arrives already placed in the view's own coordinates, and
// saved graphics states keep one child's changes from the next. paintWindowArea also sets a shared
// paint area that lets the walk skip views, while renderView paints a tree into an image.
void View::drawRect(const Rect&) {}

void View::setMaskLayer(std::shared_ptr<Layer> mask) {
    maskLayer_ = std::move(mask);
    scheduleWindowUpdate();
}

void View::renderInContext(GraphicsContext& context) {
    needsDisplay_ = false;
    if (maskLayer_) {
        context.saveGState();
        Point offset = maskLayer_->maskOffset();
        // The path is added under the mask's offset and the shift is then undone, so the clip
        // stays in place while the view draws in its usual coordinates.
        context.translateCTM(offset.x, offset.y);
        context.beginPath();
        context.addPath(maskLayer_->maskPath());
        context.clip();
        context.translateCTM(-offset.x, -offset.y);
    }
    drawTree(context);
    if (maskLayer_)
        context.restoreGState();
}

namespace {

// While a window paints part of itself: that part in device pixels. Views wholly outside it
// are skipped.
struct PaintArea {
    bool active = false;
    Rect device;
};
PaintArea gPaintArea;

// Leaves may draw a little past their bounds (shadows, strokes).
constexpr double kOverdraw = 16;

bool outsidePaintArea(GraphicsContext& context, const Rect& bounds) {
    if (!gPaintArea.active)
        return false;
    // The negative inset widens the box on each side, so a 100 by 40 view is tested as 132 by 72.
    // The context must already carry the view's transform for the result to be in device pixels.
    Rect device = context.getCTM().applyToRect(bounds.insetBy(-kOverdraw, -kOverdraw));
    return device.intersection(gPaintArea.device).isEmpty();
}

}  // namespace

void paintWindowArea(View& window, GraphicsContext& context, const Rect& deviceArea) {
    gPaintArea = {true, deviceArea};
    const Rect& b = window.bounds();
    context.translateCTM(-b.x, -b.y);
    window.renderInContext(context);
    // Cleared again so that later drawing outside a window paint is not cut down to an old area.
    gPaintArea = {};
}

void View::drawTree(GraphicsContext& context) {
    Rect shown = presentedBounds();
    auto background = presentedBackgroundColor();
    if (background && !background->isClear()) {
        context.saveGState();
        context.setFillColor(*background);
        if (cornerRadius_ > 0) {
            context.beginPath();
            context.addPath(BezierPath::roundedRect(shown, cornerRadius_));
            context.fillPath();
        } else {
            context.fillRect(shown);
        }
        context.restoreGState();
    }
    {
        CurrentContextScope current(&context);
        // Saved around drawRect so that a clip or transform left behind by it does not reach the
        // subviews.
        context.saveGState();
        drawRect(bounds_);
        context.restoreGState();
    }
    for (auto& sub : subviews_) {
        double alpha = sub->presentedAlpha();
        if (sub->hidden_ || alpha <= 0) {
            continue;
        }
        context.saveGState();
        Rect b = sub->presentedBounds();
        Point center = sub->presentedCenter();
        // The same mapping as toSuperview, built in the context: a plain 100 by 50 subview centred
        // at (200, 100) gets its origin at (150, 75).
        context.translateCTM(center.x, center.y);
        context.concatCTM(sub->presentedTransform());
        context.translateCTM(-(b.x + b.width / 2), -(b.y + b.height / 2));
        // A view with subviews that does not clip is not skipped, because they may reach into the
        // painted area from outside its bounds.
        if ((sub->subviews_.empty() || sub->clipsToBounds_) && outsidePaintArea(context, b)) {
            context.restoreGState();
            continue;
        }
        QPainter& painter = context.painter();
        // setOpacity replaces the old value, so the parent's is multiplied in: 0.5 inside 0.5
        // paints at 0.25.
        painter.setOpacity(painter.opacity() * alpha);
        if (sub->clipsToBounds_ && sub->cornerRadius_ > 0) {
            // A rounded view that clips keeps its subviews inside its corners too.
            context.beginPath();
            context.addPath(BezierPath::roundedRect(b, sub->cornerRadius_));
            context.clip();
        } else if (sub->clipsToBounds_) {
            context.clipToRect(b);
        }
        sub->renderInContext(context);
        context.restoreGState();
    }
    drawAboveSubviews(context);
}

// Lays out first so the image shows current frames. The view's own centre, transform and alpha
// play no part, since its parent's drawTree applies those.
std::shared_ptr<pf::Image> renderView(View& view, double scale) {
    view.layoutIfNeeded();
    const Rect& bounds = view.bounds();
    ImageContext image({bounds.width, bounds.height}, false, scale);
    image.context().translateCTM(-bounds.x, -bounds.y);
    view.renderInContext(image.context());
    return image.image();
}

}  // namespace pf::ui

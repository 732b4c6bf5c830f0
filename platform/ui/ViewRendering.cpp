// Drawing a view tree: background, the view's own drawRect, then its subviews.
#include <QPainter>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/View.h"

namespace pf::ui {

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

void View::drawTree(GraphicsContext& context) {
    if (backgroundColor_ && !backgroundColor_->isClear()) {
        context.saveGState();
        context.setFillColor(*backgroundColor_);
        if (cornerRadius_ > 0) {
            context.beginPath();
            context.addPath(BezierPath::roundedRect(bounds_, cornerRadius_));
            context.fillPath();
        } else {
            context.fillRect(bounds_);
        }
        context.restoreGState();
    }
    {
        CurrentContextScope current(&context);
        context.saveGState();
        drawRect(bounds_);
        context.restoreGState();
    }
    for (auto& sub : subviews_) {
        if (sub->hidden_ || sub->alpha_ <= 0) {
            continue;
        }
        context.saveGState();
        Point c = sub->boundsCenter();
        context.translateCTM(sub->center_.x, sub->center_.y);
        context.concatCTM(sub->transform_);
        context.translateCTM(-c.x, -c.y);
        QPainter& painter = context.painter();
        painter.setOpacity(painter.opacity() * sub->alpha_);
        if (sub->clipsToBounds_ && sub->cornerRadius_ > 0) {
            // A rounded view that clips keeps its subviews inside its corners too.
            context.beginPath();
            context.addPath(BezierPath::roundedRect(sub->bounds_, sub->cornerRadius_));
            context.clip();
        } else if (sub->clipsToBounds_) {
            context.clipToRect(sub->bounds_);
        }
        sub->renderInContext(context);
        context.restoreGState();
    }
}

std::shared_ptr<pf::Image> renderView(View& view, double scale) {
    view.layoutIfNeeded();
    const Rect& bounds = view.bounds();
    ImageContext image({bounds.width, bounds.height}, false, scale);
    image.context().translateCTM(-bounds.x, -bounds.y);
    view.renderInContext(image.context());
    return image.image();
}

}  // namespace pf::ui

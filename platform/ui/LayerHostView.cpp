// The layer host view: root layer geometry and the frame clock.
#include "platform/ui/LayerHostView.h"

#include "platform/dispatch/Clock.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

namespace {

// Connects a layer tree to a view and drives its redraws. Animations added in the tree reach
// animationStarted, which requests one delayed tick; tick redraws and requests the next while
// anything still runs. drawRect fits the root layer to the view before drawing the tree at the
// current uptime.
constexpr double kFrameInterval = 1.0 / 60;

}  // namespace

LayerHostView::LayerHostView(const Rect& frame) : View(frame), layer_(Layer::layer()) {
    setOpaque(false);
    layer_->setHost(this);
}

LayerHostView::~LayerHostView() {
    // The layer is shared and can outlive the view, so its pointer back must be cleared.
    layer_->setHost(nullptr);
    if (frameRequest_)
        frameRequest_->cancel();
}

void LayerHostView::drawRect(const Rect&) {
    const Rect& b = bounds();
    if (layer_->bounds() != b)
        layer_->setBounds(b);
    Point center{b.x + b.width / 2, b.y + b.height / 2};
    if (layer_->anchorPoint() != Point{0.5, 0.5})
        layer_->setAnchorPoint({0.5, 0.5});
    if (layer_->position() != center)
        layer_->setPosition(center);
    if (GraphicsContext* context = currentContext())
        drawLayerTree(context->painter(), *layer_, Clock::uptime());
}

void LayerHostView::animationStarted() {
    setNeedsDisplay();
    // Several animations started together share the one pending frame.
    if (frameRequest_ && !frameRequest_->isCancelled())
        return;
    std::weak_ptr<View> weak = weak_from_this();
    frameRequest_ = performAfterDelay(kFrameInterval, [weak] {
        if (auto self = std::static_pointer_cast<LayerHostView>(weak.lock()))
            self->tick();
    });
}

void LayerHostView::tick() {
    // Cleared first, because animationStarted requests nothing while an uncancelled request is
    // held.
    frameRequest_ = nullptr;
    setNeedsDisplay();
    if (layer_->isAnimating(Clock::uptime()))
        animationStarted();
}

}  // namespace pf::ui

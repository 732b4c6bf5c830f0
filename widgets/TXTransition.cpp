// The transition base: settling the views and the geometry of the animated area.
#include "widgets/TXTransition.h"

#include <algorithm>

#include "platform/dispatch/Fatal.h"
#include "platform/ui/Device.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/NavigationController.h"

using pf::Rect;
using pf::ui::Device;

namespace {

// How far the status bar reaches into `rect` (in `view`'s coordinates) from its top. A view laid
// out below the status bar is not shortened.
double statusBarOverlap(const pf::ui::View& view, const Rect& rect) {
    Rect bar = Device::statusBarFrame();
    // No visible bar means no overlap.
    if (bar.height <= 0)
        return 0;
    Rect inView = view.convertRectFromView(bar, nullptr);
    // With a bar 20 high, a view at the top of the screen gives 20, while a view starting at 20
    // sees the bar end at its own 0 and gives 0. The inner max keeps the clamp's upper bound from
    // falling below its lower one.
    return std::clamp(inView.y + inView.height - rect.y, 0.0, std::max(rect.height, 0.0));
}

Rect belowStatusBar(const pf::ui::View& view, Rect rect) {
    // The bottom edge stays where it is: 0 to 480 becomes 20 to 480, a height of 460.
    double overlap = statusBarOverlap(view, rect);
    rect.y += overlap;
    rect.height -= overlap;
    return rect;
}

}  // namespace

pf::ui::ViewController& topMostAncestor(pf::ui::ViewController& controller) {
    pf::ui::ViewController* top = &controller;
    while (top->parentViewController())
        top = top->parentViewController();
    return *top;
}

// rect_ reads the sourceView_ member, since the parameter has been moved from by then; this relies
// on sourceView_ being declared before rect_. A later setSourceView() does not update rect_.
TXTransition::TXTransition(std::shared_ptr<View> sourceView, std::shared_ptr<View> destinationView,
                           double duration, int timingCurve, int completionAction)
    : sourceView_(std::move(sourceView)),
      destinationView_(std::move(destinationView)),
      duration_(duration),
      rect_(sourceView_ ? sourceView_->bounds() : Rect{}),
      completionAction_(completionAction),
      timingCurve_(timingCurve) {}

TXTransition::~TXTransition() = default;

void TXTransition::perform(Completion) {
    pf::dispatchFatal(
        "Incomplete Implementation: TXTransition must be subclassed and the perform: method "
        "implemented.");
}

std::string TXTransition::timingCurveFunctionName() const {
    switch (timingCurve_) {
        case kEaseInOut:
            return pf::ui::kTimingFunctionEaseInEaseOut;
        case kEaseIn:
            return pf::ui::kTimingFunctionEaseIn;
        case kEaseOut:
            return pf::ui::kTimingFunctionEaseOut;
        case kLinear:
            return pf::ui::kTimingFunctionLinear;
        default:
            return pf::ui::kTimingFunctionDefault;
    }
}

// Undoes the hiding done for the animation and leaves the views as the action asks.
void TXTransition::transitionDidComplete() {
    switch (completionAction_) {
        case kActionAddRemove:
            // The container has to be read while the source is still in it. Unhiding the source
            // after its removal makes it ready for reuse without showing it.
            if (View* container = sourceView_->superview())
                container->addSubview(destinationView_);
            sourceView_->removeFromSuperview();
            sourceView_->setHidden(false);
            break;
        case kActionShowHide:
            destinationView_->setHidden(false);
            sourceView_->setHidden(true);
            break;
        case kActionNone:
            sourceView_->setHidden(false);
            break;
        default:
            break;
    }
}

void TXTransition::setPresentingController(ViewController& controller) {
    ViewController& top = topMostAncestor(controller);
    sourceView_ = top.viewPointer();
    // Otherwise rect_ keeps the value it had, even though the source view has just changed.
    if (top.wantsFullScreenLayout) {
        View& view = top.view();
        rect_ = belowStatusBar(view, view.convertRectFromView(view.frame(), nullptr));
    }
}

void TXTransition::setPresentedController(ViewController& controller) {
    includesStatusBar_ = dynamic_cast<pf::ui::NavigationController*>(&controller) != nullptr;
}

Rect TXTransition::calculateRect() {
    // Writes the result back to rect_. With the view unmoved, a second call finds no overlap left
    // and changes nothing.
    if (dismissing_ && includesStatusBar_ && destinationView_)
        rect_ = belowStatusBar(*destinationView_, rect_);
    return rect_;
}

// Touch scroll view: the held-back single tap and the immediate double tap.
#include "widgets/TouchScrollView.h"

#include <memory>

#include "platform/ui/DelayedPerform.h"

using namespace pf::ui;

// Tells single taps from double taps by delaying the first and cancelling it when a second touch
// lands. The end of a one-tap touch schedules handleSingleTap, while a two-tap touch reports at
// once. Pending requests are keyed by this view, so destruction cancels them too.
TouchScrollView::~TouchScrollView() {
    cancelPreviousPerformRequests(this);
}

TouchScrollDelegate* TouchScrollView::delegate() const {
    return dynamic_cast<TouchScrollDelegate*>(ScrollView::delegate());
}

void TouchScrollView::touchesBegan(const TouchSet& touches, const Event& event) {
    ScrollView::touchesBegan(touches, event);
    // Cancels on touch down, so a slow second press cannot let the single tap fire first.
    if (touches.front()->tapCount == 2)
        cancelPreviousPerformRequests(this);
}

void TouchScrollView::touchesEnded(const TouchSet& touches, const Event& event) {
    const Touch& touch = *touches.front();
    if (touch.tapCount == 1) {
        std::map<std::string, pf::Point> info{{"location", touch.locationInView(this)}};
        std::weak_ptr<View> self = weak_from_this();
        performAfterDelay(
            kSingleTapDelay,
            [this, self, info] {
                // The weak pointer is checked before the captured this is used.
                if (self.lock())
                    handleSingleTap(info);
            },
            this);
    } else if (touch.tapCount == 2) {
        if (auto* d = delegate())
            d->doubleTapOnScrollView(touch.locationInView(this));
    }
    ScrollView::touchesEnded(touches, event);
}

void TouchScrollView::handleSingleTap(const std::map<std::string, pf::Point>& info) {
    auto it = info.find("location");
    if (auto* d = delegate(); d && it != info.end())
        d->singleTapOnScrollView(it->second);
}

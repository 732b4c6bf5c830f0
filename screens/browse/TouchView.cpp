// Touch view: the held-back single tap, and the tap counts the window gives each touch.
#include "screens/browse/TouchView.h"

#include <memory>

#include "platform/ui/DelayedPerform.h"

using namespace pf::ui;

// Sorts touches by tap count and hands the delegate a location in this view's own coordinates. A
// first tap's end only queues handleSingleTap with this view as the target; the start of a touch
// with count two cancels that request, and the destructor cancels one still waiting.
TouchView::~TouchView() {
    cancelPreviousPerformRequests(this);
}

void TouchView::touchesBegan(const TouchSet& touches, const Event& event) {
    View::touchesBegan(touches, event);
    if (touches.empty()) {
        return;
    }
    // The front touch alone decides; others in the same set are ignored.
    const Touch& touch = *touches.front();
    if (touch.tapCount == 1) {
        if (TouchDelegate* d = delegate()) {
            d->startTapOnView(touch.locationInView(this));
        }
    } else if (touch.tapCount == 2) {
        cancelPreviousPerformRequests(this);
    }
}

void TouchView::touchesMoved(const TouchSet& touches, const Event& event) {
    View::touchesMoved(touches, event);
}

void TouchView::touchesCancelled(const TouchSet& touches, const Event& event) {
    View::touchesCancelled(touches, event);
    if (touches.empty()) {
        return;
    }
    if (TouchDelegate* d = delegate()) {
        d->cancelTapOnView(touches.front()->locationInView(this));
    }
}

void TouchView::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!touches.empty()) {
        const Touch& touch = *touches.front();
        const pf::Point location = touch.locationInView(this);
        if (touch.tapCount == 1) {
            std::map<std::string, pf::Point> info{{"location", location}};
            // The queued closure holds a bare this, so it calls the method only while the weak
            // pointer still locks.
            std::weak_ptr<View> self = weak_from_this();
            // A tap ending at 0 s is reported at 0.3 s; a second touch beginning at 0.2 s removes
            // it first, leaving only the double tap.
            performAfterDelay(
                kSingleTapDelay,
                [this, self, info] {
                    if (self.lock()) {
                        handleSingleTap(info);
                    }
                },
                this);
        } else if (touch.tapCount == 2) {
            if (TouchDelegate* d = delegate()) {
                d->doubleTapOnView(location);
            }
        } else if (TouchDelegate* d = delegate()) {
            // Reached with a count of three, for instance, and reported at once.
            d->endTapOnView(location);
        }
    }
    View::touchesEnded(touches, event);
}

void TouchView::handleSingleTap(const std::map<std::string, pf::Point>& info) {
    auto it = info.find("location");
    if (TouchDelegate* d = delegate(); d && it != info.end()) {
        d->singleTapOnView(it->second);
    }
}

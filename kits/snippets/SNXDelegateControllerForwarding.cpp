// The proxy's forwarding: every delegate call reaches the next delegate unchanged. The next
// delegate may go away inside its own call, so it is looked up afresh for each one.
#include "kits/snippets/SNXDelegateController.h"

namespace snx {

using pf::ui::ScrollView;
using pf::ui::TextView;

bool SNXDelegateController::textViewShouldBeginEditing(TextView& view) {
    auto* next = nextDelegate_.get();
    return next ? next->textViewShouldBeginEditing(view) : true;
}

bool SNXDelegateController::textViewShouldEndEditing(TextView& view) {
    auto* next = nextDelegate_.get();
    return next ? next->textViewShouldEndEditing(view) : true;
}

void SNXDelegateController::textViewDidBeginEditing(TextView& view) {
    if (auto* next = nextDelegate_.get()) {
        next->textViewDidBeginEditing(view);
    }
}

void SNXDelegateController::textViewDidEndEditing(TextView& view) {
    if (auto* next = nextDelegate_.get()) {
        next->textViewDidEndEditing(view);
    }
}

bool SNXDelegateController::shouldChangeTextInRange(TextView& view, pf::Range range,
                                                    const std::string& replacement) {
    auto* next = nextDelegate_.get();
    return next ? next->shouldChangeTextInRange(view, range, replacement) : true;
}

void SNXDelegateController::textViewDidChange(TextView& view) {
    if (auto* next = nextDelegate_.get()) {
        next->textViewDidChange(view);
    }
}

void SNXDelegateController::textViewDidChangeSelection(TextView& view) {
    if (auto* next = nextDelegate_.get()) {
        next->textViewDidChangeSelection(view);
    }
}

void SNXDelegateController::scrollViewDidScroll(ScrollView& view) {
    if (auto* next = nextDelegate_.get()) {
        next->scrollViewDidScroll(view);
    }
}

void SNXDelegateController::scrollViewWillBeginDragging(ScrollView& view) {
    if (auto* next = nextDelegate_.get()) {
        next->scrollViewWillBeginDragging(view);
    }
}

void SNXDelegateController::scrollViewWillEndDragging(ScrollView& view, pf::Point velocity,
                                                      pf::Point* targetContentOffset) {
    if (auto* next = nextDelegate_.get()) {
        next->scrollViewWillEndDragging(view, velocity, targetContentOffset);
    }
}

void SNXDelegateController::scrollViewDidEndDragging(ScrollView& view, bool decelerate) {
    if (auto* next = nextDelegate_.get()) {
        next->scrollViewDidEndDragging(view, decelerate);
    }
}

void SNXDelegateController::scrollViewWillBeginDecelerating(ScrollView& view) {
    if (auto* next = nextDelegate_.get()) {
        next->scrollViewWillBeginDecelerating(view);
    }
}

void SNXDelegateController::scrollViewDidEndDecelerating(ScrollView& view) {
    if (auto* next = nextDelegate_.get()) {
        next->scrollViewDidEndDecelerating(view);
    }
}

void SNXDelegateController::scrollViewDidEndScrollingAnimation(ScrollView& view) {
    if (auto* next = nextDelegate_.get()) {
        next->scrollViewDidEndScrollingAnimation(view);
    }
}

bool SNXDelegateController::scrollViewShouldScrollToTop(ScrollView& view) {
    auto* next = nextDelegate_.get();
    return next ? next->scrollViewShouldScrollToTop(view) : true;
}

void SNXDelegateController::scrollViewDidScrollToTop(ScrollView& view) {
    if (auto* next = nextDelegate_.get()) {
        next->scrollViewDidScrollToTop(view);
    }
}

pf::ui::View* SNXDelegateController::viewForZoomingInScrollView(ScrollView& view) {
    auto* next = nextDelegate_.get();
    return next ? next->viewForZoomingInScrollView(view) : nullptr;
}

void SNXDelegateController::scrollViewWillBeginZooming(ScrollView& view, pf::ui::View* zoomed) {
    if (auto* next = nextDelegate_.get()) {
        next->scrollViewWillBeginZooming(view, zoomed);
    }
}

void SNXDelegateController::scrollViewDidZoom(ScrollView& view) {
    if (auto* next = nextDelegate_.get()) {
        next->scrollViewDidZoom(view);
    }
}

void SNXDelegateController::scrollViewDidEndZooming(ScrollView& view, pf::ui::View* zoomed,
                                                    double scale) {
    if (auto* next = nextDelegate_.get()) {
        next->scrollViewDidEndZooming(view, zoomed, scale);
    }
}

}  // namespace snx

// The proxy's forwarding: every delegate call it does not consume reaches the next delegate
// unchanged, when that one answers for the control; else the platform's default answers. The
// next delegate may go away inside its own call, so it is looked up afresh for each one.
#include "kits/snippets/SNXDelegateController.h"

namespace snx {

using pf::ui::ScrollView;
using pf::ui::SearchBar;
using pf::ui::TextField;
using pf::ui::TextView;
using pf::ui::WebView;

// Sets up the key log before the next delegate is asked, so the log starts empty even when that
// delegate then refuses the editing. With no live next delegate the view may begin.
bool SNXDelegateController::textViewShouldBeginEditing(TextView& view) {
    initController();
    // The lookup comes after initController, which may load the store: a next delegate that went
    // away during that work is seen as null here, not called through an old pointer.
    auto* next = nextTextViewDelegate();
    return next ? next->textViewShouldBeginEditing(view) : true;
}

// The next delegate alone decides, and without one editing may end. The key log is left as it is,
// since the next begin-editing empties it anyway.
bool SNXDelegateController::textViewShouldEndEditing(TextView& view) {
    auto* next = nextTextViewDelegate();
    return next ? next->textViewShouldEndEditing(view) : true;
}

void SNXDelegateController::textViewDidBeginEditing(TextView& view) {
    if (auto* next = nextTextViewDelegate()) {
        next->textViewDidBeginEditing(view);
    }
}

void SNXDelegateController::textViewDidEndEditing(TextView& view) {
    if (auto* next = nextTextViewDelegate()) {
        next->textViewDidEndEditing(view);
    }
}

// Pure forwarding: the key log is not touched here, so a change reported after the fact neither
// adds to it nor resets it.
void SNXDelegateController::textViewDidChange(TextView& view) {
    if (auto* next = nextTextViewDelegate()) {
        next->textViewDidChange(view);
    }
}

// The scroll calls go by their own pointer, found by a separate cast in setNextDelegate. A next
// delegate that implements just the scroll interface therefore gets these calls, while the text
// view calls pass it by.
void SNXDelegateController::scrollViewDidScroll(ScrollView& view) {
    if (auto* next = nextScrollViewDelegate()) {
        next->scrollViewDidScroll(view);
    }
}

void SNXDelegateController::scrollViewWillBeginDragging(ScrollView& view) {
    if (auto* next = nextScrollViewDelegate()) {
        next->scrollViewWillBeginDragging(view);
    }
}

// The offset pointer is handed on as it came, so a value the next delegate writes through it
// reaches the caller directly. Without a next delegate the target offset stays as the caller set
// it.
void SNXDelegateController::scrollViewWillEndDragging(ScrollView& view, pf::Point velocity,
                                                      pf::Point* targetContentOffset) {
    if (auto* next = nextScrollViewDelegate()) {
        next->scrollViewWillEndDragging(view, velocity, targetContentOffset);
    }
}

void SNXDelegateController::scrollViewDidEndDragging(ScrollView& view, bool decelerate) {
    if (auto* next = nextScrollViewDelegate()) {
        next->scrollViewDidEndDragging(view, decelerate);
    }
}

void SNXDelegateController::scrollViewWillBeginDecelerating(ScrollView& view) {
    if (auto* next = nextScrollViewDelegate()) {
        next->scrollViewWillBeginDecelerating(view);
    }
}

void SNXDelegateController::scrollViewDidEndDecelerating(ScrollView& view) {
    if (auto* next = nextScrollViewDelegate()) {
        next->scrollViewDidEndDecelerating(view);
    }
}

void SNXDelegateController::scrollViewDidEndScrollingAnimation(ScrollView& view) {
    if (auto* next = nextScrollViewDelegate()) {
        next->scrollViewDidEndScrollingAnimation(view);
    }
}

// True without a next delegate, so putting the proxy in place does not by itself stop the scroll
// to the top.
bool SNXDelegateController::scrollViewShouldScrollToTop(ScrollView& view) {
    auto* next = nextScrollViewDelegate();
    return next ? next->scrollViewShouldScrollToTop(view) : true;
}

void SNXDelegateController::scrollViewDidScrollToTop(ScrollView& view) {
    if (auto* next = nextScrollViewDelegate()) {
        next->scrollViewDidScrollToTop(view);
    }
}

// The view returned is the next delegate's own choice. Null, also the answer without a next
// delegate, names no view to zoom.
pf::ui::View* SNXDelegateController::viewForZoomingInScrollView(ScrollView& view) {
    auto* next = nextScrollViewDelegate();
    return next ? next->viewForZoomingInScrollView(view) : nullptr;
}

// The zoomed view is passed on unchecked, null included, so the next delegate sees just what the
// scroll view reported.
void SNXDelegateController::scrollViewWillBeginZooming(ScrollView& view, pf::ui::View* zoomed) {
    if (auto* next = nextScrollViewDelegate()) {
        next->scrollViewWillBeginZooming(view, zoomed);
    }
}

void SNXDelegateController::scrollViewDidZoom(ScrollView& view) {
    if (auto* next = nextScrollViewDelegate()) {
        next->scrollViewDidZoom(view);
    }
}

void SNXDelegateController::scrollViewDidEndZooming(ScrollView& view, pf::ui::View* zoomed,
                                                    double scale) {
    if (auto* next = nextScrollViewDelegate()) {
        next->scrollViewDidEndZooming(view, zoomed, scale);
    }
}

// Same order as for a text view: the log is emptied and the settings are read first, then the next
// delegate may still refuse the editing.
bool SNXDelegateController::textFieldShouldBeginEditing(TextField& field) {
    initController();
    auto* next = nextTextFieldDelegate();
    return next ? next->textFieldShouldBeginEditing(field) : true;
}

void SNXDelegateController::textFieldDidBeginEditing(TextField& field) {
    if (auto* next = nextTextFieldDelegate()) {
        next->textFieldDidBeginEditing(field);
    }
}

// Unlike the search bar's counterpart, this answer counts: a next delegate that returns false
// keeps the field in editing.
bool SNXDelegateController::textFieldShouldEndEditing(TextField& field) {
    auto* next = nextTextFieldDelegate();
    return next ? next->textFieldShouldEndEditing(field) : true;
}

void SNXDelegateController::textFieldDidEndEditing(TextField& field) {
    if (auto* next = nextTextFieldDelegate()) {
        next->textFieldDidEndEditing(field);
    }
}

// The set-up has to run here, as the other begin-editing call of the bar,
// searchBarTextDidBeginEditing, only forwards.
bool SNXDelegateController::searchBarShouldBeginEditing(SearchBar& bar) {
    initController();
    // The bar always begins editing: the next delegate hears of it but does not decide.
    if (auto* next = nextSearchBarDelegate()) {
        next->searchBarShouldBeginEditing(bar);
    }
    return true;
}

void SNXDelegateController::searchBarTextDidBeginEditing(SearchBar& bar) {
    if (auto* next = nextSearchBarDelegate()) {
        next->searchBarTextDidBeginEditing(bar);
    }
}

// As at the beginning of editing, the next delegate is told but its answer is dropped: even when
// it returns false, the bar ends editing.
bool SNXDelegateController::searchBarShouldEndEditing(SearchBar& bar) {
    if (auto* next = nextSearchBarDelegate()) {
        next->searchBarShouldEndEditing(bar);
    }
    return true;
}

void SNXDelegateController::searchBarTextDidEndEditing(SearchBar& bar) {
    if (auto* next = nextSearchBarDelegate()) {
        next->searchBarTextDidEndEditing(bar);
    }
}

// Only passes the start on; neither the web token nor the key log changes here.
void SNXDelegateController::webViewDidStartLoad(WebView& view) {
    if (auto* next = nextWebViewDelegate()) {
        next->webViewDidStartLoad(view);
    }
}

// A failed load leaves the proxy's own state alone, so a log or token from before the failure
// stays in place.
void SNXDelegateController::didFailLoadWithError(WebView& view, const pf::Error& error) {
    if (auto* next = nextWebViewDelegate()) {
        next->didFailLoadWithError(view, error);
    }
}

}  // namespace snx

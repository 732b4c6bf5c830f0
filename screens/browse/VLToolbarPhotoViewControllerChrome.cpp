// The toolbar photo viewer's chrome: the toolbar, the status bar and the navigation bar shown
// and hidden together, a single tap toggling them unless it was the start of a double tap, and
// paging.
#include "platform/ui/Animation.h"
#include "platform/ui/DelayedPerform.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "screens/browse/VLToolbarPhotoViewController.h"
#include "screens/browse/VLToolbarPhotoViewControllerBar.h"

using pf::Rect;

// Does nothing when the chrome is already as asked, may not be hidden, or has no loaded view or
// toolbar. A request made during an animation is dropped, not queued.
void VLToolbarPhotoViewController::setChromeVisibility(bool visible, bool animated) {
    if (isAnimatingChrome_ || visible == !isChromeHidden_ || !chromeCanBeHidden_ ||
        !isViewLoaded() || !toolbar_) {
        return;
    }
    Rect bar = toolbar_->frame();
    const Rect b = view().bounds();
    // Sets where the slide starts. With a view 480 high and a bar of 44, showing starts at y 480
    // and hiding at 436. An opaque toolbar is not moved at all.
    if (toolbarIsTranslucent_) {
        if (visible) {
            toolbar_->setHidden(false);
            bar.y = b.height;
        } else {
            bar.y = b.height - bar.height;
        }
        toolbar_->setFrame(bar);
    }
    pf::ui::Device::setStatusBarHidden(!visible);
    // From here on bar.y is where the slide ends: in the same example 436 when showing and 480
    // when hiding.
    if (toolbarIsTranslucent_) {
        bar.y = visible ? b.height - bar.height : b.height;
    }
    // Presented full screen, the navigation (and with it its bar) takes the screen the status
    // bar leaves and gives it back when the bar returns; the bar fades.
    pf::ui::NavigationController* navigation = navigationController();
    pf::ui::NavigationBar* navigationBar = navigation ? &navigation->navigationBar() : nullptr;
    const bool fullScreen =
        navigation && navigation->presentingViewController() &&
        navigation->modalPresentationStyle == pf::ui::ModalPresentationStyle::FullScreen;
    // Read after the status bar has been switched, since this is the frame the navigation is to
    // take in its new state.
    const Rect screen = pf::ui::Device::applicationFrame();
    // Tells where the toolbar is heading as soon as the change starts, whereas isChromeHidden_
    // changes only once it is finished.
    toolbarBelowScreen_ = !visible;
    auto apply = [this, bar, navigation, navigationBar, fullScreen, screen, visible] {
        Rect end = bar;
        if (fullScreen) {
            navigation->view().setFrame(screen);
            navigation->view().layoutIfNeeded();
            // The navigation's new frame can change this view's height, so the end worked out
            // earlier may be out of date and is taken again from the view just laid out.
            end.y = view().bounds().height - (visible ? end.height : 0);
        }
        if (toolbarIsTranslucent_) {
            toolbar_->setFrame(end);
        }
        if (navigationBar) {
            navigationBar->setAlpha(visible ? 1.0 : 0.0);
        }
    };
    // Without animation both steps run in this call, so isAnimatingChrome_ is never raised.
    if (!animated) {
        apply();
        visible ? didShowChrome() : didHideChrome();
        return;
    }
    // Raised before the animation starts, so that scrolling or tapping meanwhile is turned away by
    // the check at the top; didShowChrome or didHideChrome lowers it.
    isAnimatingChrome_ = true;
    // The viewer may be gone when the animation ends, so the completion holds it weakly. It
    // ignores its flag, so that an animation cut short still settles the state.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    pf::ui::Animation::animate(
        kChromeAnimationDuration, 0, pf::ui::kAnimationOptionCurveEaseIn, apply,
        [weak, visible](bool) {
            auto viewer = std::static_pointer_cast<VLToolbarPhotoViewController>(weak.lock());
            if (!viewer) {
                return;
            }
            visible ? viewer->didShowChrome() : viewer->didHideChrome();
        });
}

void VLToolbarPhotoViewController::didHideChrome() {
    isAnimatingChrome_ = false;
    if (toolbarIsTranslucent_ && toolbar_) {
        // Only now, after the slide: hidden any earlier, the toolbar would vanish instead of
        // sliding out.
        toolbar_->setHidden(true);
    }
    isChromeHidden_ = true;
}

void VLToolbarPhotoViewController::didShowChrome() {
    isAnimatingChrome_ = false;
    isChromeHidden_ = false;
}

void VLToolbarPhotoViewController::toggleChromeVisibility() {
    // At rest this asks for the opposite of the present state; during an animation
    // setChromeVisibility ignores the request, whatever its value.
    setChromeVisibility(isChromeHidden_ || isAnimatingChrome_, true);
}

bool VLToolbarPhotoViewController::tapEndsADoubleTap() const {
    // Every recogniser under a touch sees its taps: the page's double tap, asked first, has
    // already taken this one.
    for (const auto& view : photoAlbumView_->visiblePages()) {
        // A visible page of another type gives null here and is passed over.
        auto* page = dynamic_cast<PVPhotoScrollView*>(view.get());
        auto* doubleTap = page ? page->doubleTapGestureRecognizer() : nullptr;
        if (doubleTap && doubleTap->state() == pf::ui::GestureState::Ended) {
            return true;
        }
    }
    return false;
}

// A tap that completes a double tap is ignored. Where zooming is off no double tap need be waited
// for, so the chrome toggles at once; otherwise the toggle waits for kToggleDelay.
void VLToolbarPhotoViewController::didTap() {
    if (photoAlbumView_ && tapEndsADoubleTap()) {
        return;
    }
    if (!photoAlbumView_ || !photoAlbumView_->isZoomingEnabled()) {
        toggleChromeVisibility();
        return;
    }
    // Late, so that the second tap of a double tap, which zooms, can call it off.
    pf::ui::cancelPreviousPerformRequests(this);
    // The request is filed under this object so that it can be cancelled by it, while the weak
    // pointer makes a late call harmless once the viewer is gone.
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    pf::ui::performAfterDelay(
        kToggleDelay,
        [weak] {
            if (auto viewer = std::static_pointer_cast<VLToolbarPhotoViewController>(weak.lock())) {
                viewer->toggleChromeVisibility();
            }
        },
        this);
}

// May be called many times in one drag; once the chrome is hidden or on its way out, the further
// calls return early.
void VLToolbarPhotoViewController::pagingScrollViewDidScroll(PVPagingScrollView&) {
    if (hidesChromeWhenScrolling_) {
        setChromeVisibility(false, true);
    }
}

void VLToolbarPhotoViewController::pagingScrollViewDidChangePages(PVPagingScrollView&) {
    if (photoScrubberView_ && photoAlbumView_) {
        photoScrubberView_->setSelectedPhotoIndex(photoAlbumView_->centerPageIndex(),
                                                  !hidesChromeWhenScrolling_);
    }
    refreshChromeState();
}

// Zooming in calls off the toggle that the first tap of the double tap left waiting.
void VLToolbarPhotoViewController::photoAlbumScrollViewDidZoomIn(PVPhotoAlbumScrollView&, bool) {
    pf::ui::cancelPreviousPerformRequests(this);
}

// The opposite direction of pagingScrollViewDidChangePages: here the scrubber's selection moves
// the album.
void VLToolbarPhotoViewController::photoScrubberViewDidChangeSelection(PVPhotoScrubberView& view) {
    if (photoAlbumView_) {
        photoAlbumView_->moveToPageAtIndex(view.selectedPhotoIndex(), false);
    }
    refreshChromeState();
}

void VLToolbarPhotoViewController::didTapNextButton() {
    if (photoAlbumView_) {
        photoAlbumView_->moveToNextAnimated(animateMovingToNextAndPreviousPhotos_);
    }
}

void VLToolbarPhotoViewController::didTapPreviousButton() {
    if (photoAlbumView_) {
        photoAlbumView_->moveToPreviousAnimated(animateMovingToNextAndPreviousPhotos_);
    }
}

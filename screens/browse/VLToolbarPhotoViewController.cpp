// The toolbar photo viewer: building the view, the toolbar's items, and rotation. The chrome
// (showing, hiding, taps and paging) is in VLToolbarPhotoViewControllerChrome.cpp.
#include "screens/browse/VLToolbarPhotoViewController.h"

#include <cstdio>

#include "platform/ui/DelayedPerform.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "screens/browse/PVKit/PVFunctions.h"
#include "screens/browse/PVKit/PVNavigationAppearance.h"
#include "screens/browse/VLToolbarPhotoViewControllerBar.h"
#include "widgets/VLNavigationController.h"

using pf::Rect;
using pf::ui::Device;
using pf::ui::InterfaceOrientation;

namespace {

// Tells its controller when its size changed.
class ViewerRootView : public pf::ui::View {
  public:
    // The owner is held weakly because the controller owns this view; a strong pointer would keep
    // both alive for good.
    ViewerRootView(std::weak_ptr<pf::ui::ViewController> owner, const Rect& frame)
        : View(frame), owner_(std::move(owner)) {}
    void layoutSubviews() override {
        if (auto owner = owner_.lock()) {
            // The static cast holds because loadView is what creates this view, and it passes the
            // viewer's own pointer.
            static_cast<VLToolbarPhotoViewController&>(*owner).layoutViews();
        }
    }

  private:
    std::weak_ptr<pf::ui::ViewController> owner_;
};

bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

}  // namespace

VLToolbarPhotoViewController::VLToolbarPhotoViewController() {
    toolbarIsTranslucent_ = true;
    hidesChromeWhenScrolling_ = true;
    // Hiding is allowed only where taps can be recognized, the same condition that
    // setChromeCanBeHidden applies.
    chromeCanBeHidden_ = hasTapGestureRecognizers();
    animateMovingToNextAndPreviousPhotos_ = false;
    scrubberIsEnabled_ = false;
    wantsFullScreenLayout = true;
}

VLToolbarPhotoViewController::~VLToolbarPhotoViewController() {
    // Delayed calls, the album, the scrubber and the tap recognizer all refer to this object by
    // plain pointer. The views can outlive it if something else still holds them, so each link is
    // cut here.
    pf::ui::cancelPreviousPerformRequests(this);
    if (photoAlbumView_) {
        photoAlbumView_->setDelegate(nullptr);
        if (tapGesture_) {
            photoAlbumView_->removeGestureRecognizer(tapGesture_.get());
        }
    }
    if (photoScrubberView_) {
        photoScrubberView_->setDelegate(nullptr);
    }
}

// Works from the orientation passed in, not the current one, so that a rotation can ask for the
// height the bar is about to have.
double VLToolbarPhotoViewController::toolbarHeightForOrientation(InterfaceOrientation o) {
    return !Device::isPad() && isLandscape(o) ? kLandscapePhoneToolbarHeight : kToolbarHeight;
}

// Builds the views and then wires them. The toolbar and the album must both exist before
// updateToolbarItems, which puts items into the one and, with the scrubber on, reads the current
// page from the other.
void VLToolbarPhotoViewController::loadView() {
    const Rect frame = Device::applicationFrame();
    auto root =
        std::make_shared<ViewerRootView>(weak_from_this(), Rect{0, 0, frame.width, frame.height});
    root->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    root->setAutoresizesSubviews(true);
    root->setBackgroundColor(pf::ui::Color::black());
    const double w = root->bounds().width, h = root->bounds().height;
    const double barHeight = toolbarHeightForOrientation(Device::interfaceOrientation());

    toolbar_ = std::make_shared<VLPhotoViewerToolbar>(Rect{0, h - barHeight, w, barHeight});
    toolbar_->setTranslucent(toolbarIsTranslucent_);
    toolbar_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleTopMargin);

    // Under a translucent bar the album fills the root view; above an opaque one it stops at the
    // bar's top, so a root 480 high with a 44 point bar leaves it 436.
    photoAlbumView_ = std::make_shared<PVPhotoAlbumScrollView>(
        toolbarIsTranslucent_ ? root->bounds() : Rect{0, 0, w, h - barHeight});
    photoAlbumView_->setAutoresizingMask(pf::ui::kFlexibleWidth | pf::ui::kFlexibleHeight);
    photoAlbumView_->setDelegate(this);

    // Album first, so that the toolbar is drawn over it and gets its touches.
    root->addSubview(photoAlbumView_);
    root->addSubview(toolbar_);
    // Has to come before addTapGestureToView, which does nothing until the view is loaded.
    setView(root);
    updateToolbarItems();
    if (hidesChromeWhenScrolling_) {
        addTapGestureToView();
    }
}

// With an opaque toolbar this reads the bar's current height, so the toolbar must exist and
// already have its new frame.
Rect VLToolbarPhotoViewController::albumFrame() const {
    const auto& root = const_cast<VLToolbarPhotoViewController*>(this)->view();
    const Rect b = root.bounds();
    if (!toolbarIsTranslucent_) {
        return {0, 0, b.width, b.height - toolbar_->frame().height};
    }
    // Full screen: the photo goes on under the bars, which are see-through.
    const double top = root.window() ? root.convertPointToView({0, 0}, nullptr).y : 0;
    // Shifts the album up to the top of the window and adds the same amount to its height, which
    // leaves its lower edge on the root's. A root that starts 64 points down gives y = -64 and a
    // height of b.height + 64; without a window the shift is zero.
    return {0, -top, b.width, b.height + top};
}

// Places the toolbar and then the album. It runs on each layout of the root view and again as the
// screen appears, so it has to give the same result when repeated.
void VLToolbarPhotoViewController::layoutViews() {
    if (!isViewLoaded() || !toolbar_) {
        return;
    }
    const Rect b = view().bounds();
    const double barHeight = toolbarHeightForOrientation(Device::interfaceOrientation());
    // A translucent toolbar that has been sent away is parked just under the lower edge: in a view
    // 480 high with a 44 point bar, y is 480 when parked and 436 when shown. Without this test a
    // layout would pull it back into view.
    const bool offScreen = toolbarBelowScreen_ && toolbarIsTranslucent_;
    toolbar_->setFrame({0, offScreen ? b.height : b.height - barHeight, b.width, barHeight});
    // Taken after the toolbar's frame is set, since albumFrame may use that height.
    const Rect album = albumFrame();
    // The frame is set only when it differs, so repeated layouts don't make the album lay out its
    // pages again.
    if (album.x != photoAlbumView_->frame().x || album.y != photoAlbumView_->frame().y ||
        album.width != photoAlbumView_->frame().width ||
        album.height != photoAlbumView_->frame().height) {
        photoAlbumView_->setFrame(album);
        // The pages fit their photos to the new size now, not at the next window layout.
        photoAlbumView_->layoutIfNeeded();
    }
}

// The album's frame isn't touched here; it follows the flag at the next layoutViews.
void VLToolbarPhotoViewController::settoolbarIsTranslucent(bool translucent) {
    toolbarIsTranslucent_ = translucent;
    if (toolbar_) {
        toolbar_->setTranslucent(translucent);
    }
}

void VLToolbarPhotoViewController::setScrubberIsEnabled(bool enabled) {
    if (scrubberIsEnabled_ == enabled) {
        return;
    }
    scrubberIsEnabled_ = enabled;
    // Before the view loads, storing the flag is enough: loadView builds the items from it.
    if (isViewLoaded()) {
        updateToolbarItems();
    }
}

// Fills the toolbar for one of two modes, the scrubber strip or the two buttons, and drops the
// other mode's controls. That is why code elsewhere must allow for either button or the scrubber
// being null.
void VLToolbarPhotoViewController::updateToolbarItems() {
    if (!toolbar_) {
        return;
    }
    std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
    // The button actions hold the controller weakly. It owns the buttons, so a strong capture
    // would form a cycle, and a tap that comes after it is gone does nothing.
    auto self = [weak] {
        return std::static_pointer_cast<VLToolbarPhotoViewController>(weak.lock());
    };
    if (scrubberIsEnabled_) {
        nextButton_.reset();
        previousButton_.reset();
        // An existing strip is kept, so a second call in this mode just sets the items again.
        if (!photoScrubberView_) {
            photoScrubberView_ = std::make_shared<PVPhotoScrubberView>(
                Rect{0, 0, toolbar_->bounds().width, toolbar_->bounds().height});
            photoScrubberView_->setAutoresizingMask(pf::ui::kFlexibleWidth |
                                                    pf::ui::kFlexibleHeight);
            photoScrubberView_->setDelegate(this);
        }
        toolbar_->setItems({pf::ui::BarButtonItem::flexibleSpace(),
                            pf::ui::BarButtonItem::withCustomView(photoScrubberView_),
                            pf::ui::BarButtonItem::flexibleSpace()});
        // Starts the strip on the page the album is showing, so switching modes doesn't lose the
        // place.
        photoScrubberView_->setSelectedPhotoIndex(photoAlbumView_->centerPageIndex());
        return;
    }
    photoScrubberView_.reset();
    if (!previousButton_) {
        previousButton_ = pf::ui::BarButtonItem::withImage(
            pf::ui::Image::imageNamed(kPreviousImageName), pf::ui::BarButtonItemStyle::Plain,
            [self](pf::ui::BarButtonItem&) {
                if (auto viewer = self()) {
                    viewer->didTapPreviousButton();
                }
            });
    }
    if (!nextButton_) {
        nextButton_ = pf::ui::BarButtonItem::withImage(pf::ui::Image::imageNamed(kNextImageName),
                                                       pf::ui::BarButtonItemStyle::Plain,
                                                       [self](pf::ui::BarButtonItem&) {
                                                           if (auto viewer = self()) {
                                                               viewer->didTapNextButton();
                                                           }
                                                       });
    }
    // The three flexible spaces share the free width, which spreads the two buttons across the
    // bar.
    toolbar_->setItems({pf::ui::BarButtonItem::flexibleSpace(), previousButton_,
                        pf::ui::BarButtonItem::flexibleSpace(), nextButton_,
                        pf::ui::BarButtonItem::flexibleSpace()});
}

// Can be called repeatedly: the recognizer is made once, and later calls just enable it again.
// Before the view is loaded it does nothing, and loadView calls it if the flag is still set.
void VLToolbarPhotoViewController::addTapGestureToView() {
    if (isViewLoaded() && hasTapGestureRecognizers() && photoAlbumView_ && !tapGesture_) {
        tapGesture_ = std::make_shared<pf::ui::TapGestureRecognizer>();
        std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
        tapGesture_->addTarget(this, [weak](pf::ui::GestureRecognizer&) {
            if (auto viewer = std::static_pointer_cast<VLToolbarPhotoViewController>(weak.lock())) {
                viewer->didTap();
            }
        });
        photoAlbumView_->addGestureRecognizer(tapGesture_);
    }
    // Reached for an existing recognizer too, which setHidesChromeWhenScrolling(false) may have
    // disabled.
    if (tapGesture_) {
        tapGesture_->setEnabled(true);
    }
}

// The flag also governs the tap: turning it off disables the recognizer without removing it, so
// turning it on again needs no new one.
void VLToolbarPhotoViewController::setHidesChromeWhenScrolling(bool hides) {
    hidesChromeWhenScrolling_ = hides;
    if (hides) {
        addTapGestureToView();
    } else if (tapGesture_) {
        tapGesture_->setEnabled(false);
    }
}

void VLToolbarPhotoViewController::setChromeCanBeHidden(bool canBeHidden) {
    // Asking for true has no effect where taps aren't recognized. Where they are, true changes
    // just this flag: if an earlier false switched off hidesChromeWhenScrolling_, the caller has
    // to turn that on again.
    chromeCanBeHidden_ = canBeHidden && hasTapGestureRecognizers();
    if (chromeCanBeHidden_) {
        return;
    }
    setHidesChromeWhenScrolling(false);
    if (isViewLoaded() && toolbar_) {
        toolbar_->setHidden(false);
        const Rect b = view().bounds();
        const double barHeight = toolbar_->frame().height;
        toolbar_->setFrame({0, b.height - barHeight, b.width, barHeight});
    }
}

// Either button may be null, as both are while the scrubber is in use.
void VLToolbarPhotoViewController::refreshNavigationButtons() {
    if (!photoAlbumView_) {
        return;
    }
    if (previousButton_) {
        previousButton_->setEnabled(photoAlbumView_->hasPrevious());
    }
    if (nextButton_) {
        nextButton_->setEnabled(photoAlbumView_->hasNext());
    }
}

void VLToolbarPhotoViewController::refreshChromeState() {
    refreshNavigationButtons();
    if (!photoAlbumView_) {
        return;
    }
    char title[48];
    // Page indexes start at zero, so index 0 in an album of 12 reads "1 of 12". Two ints of at
    // most 11 characters each and the " of " between them fit easily in the buffer.
    std::snprintf(title, sizeof title, "%d of %d", photoAlbumView_->centerPageIndex() + 1,
                  photoAlbumView_->numberOfPages());
    setTitle(title);
}

// Dresses the navigation bar and status bar for the viewer. The appearance pushed and the dark
// texture set here are undone in viewWillDisappear, so a change to one method needs its match in
// the other.
void VLToolbarPhotoViewController::viewWillAppear(bool animated) {
    pf::ui::NavigationController* navigation = navigationController();
    if (navigation) {
        PVNavigationAppearance::pushAppearanceForNavigationController(*navigation);
        (void)animated;
        Device::setStatusBarStyle(Device::isPad() ? pf::ui::StatusBarStyle::BlackTranslucent
                                                  : pf::ui::StatusBarStyle::BlackOpaque);
        navigation->navigationBar().translucent = true;
        // The dark texture belongs to VLNavigationBar; with another kind of bar the cast gives
        // null and the step is skipped.
        if (auto* bar = dynamic_cast<VLNavigationBar*>(&navigation->navigationBar())) {
            bar->setUseDarkTexture(true);
        }
    }
    refreshNavigationButtons();
    // When the previous screen had hidden the navigation bar, it is shown first and then hidden
    // through setChromeVisibility, so that the viewer's own path does the hiding.
    if (navigation && navigation->isNavigationBarHidden()) {
        navigation->setNavigationBarHidden(false, false);
        setChromeVisibility(false, false);
    }
    // In its window now: the album can reach under the bars.
    layoutViews();
}

void VLToolbarPhotoViewController::viewDidAppear(bool) {
    // The album's frame depends on where the root sits in the window, which can change while the
    // screen comes in. If nothing moved, the comparison in layoutViews leaves the album alone.
    layoutViews();
}

void VLToolbarPhotoViewController::viewWillDisappear(bool animated) {
    // A toggle still waiting would reach the screens under the viewer.
    pf::ui::cancelPreviousPerformRequests(this);
    // The status bar is brought back only when the viewer's chrome is hidden; with the chrome
    // showing, its state is left as found.
    if (isChromeHidden_ && Device::statusBarHidden()) {
        Device::setStatusBarHidden(false);
    }
    if (pf::ui::NavigationController* navigation = navigationController()) {
        if (auto* bar = dynamic_cast<VLNavigationBar*>(&navigation->navigationBar())) {
            bar->setUseDarkTexture(false);
        }
        PVNavigationAppearance::popAppearanceForNavigationController(*navigation, animated);
    }
}

unsigned VLToolbarPhotoViewController::supportedInterfaceOrientations() {
    return Device::isPad() ? pf::ui::kOrientationMaskAll
                           : unsigned(pf::ui::kOrientationMaskAllButUpsideDown);
}

bool VLToolbarPhotoViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    // Answers from the mask above, so the two can't disagree, and a subclass that overrides the
    // mask changes both.
    return (supportedInterfaceOrientations() & pf::ui::orientationMask(o)) != 0;
}

void VLToolbarPhotoViewController::willRotateToInterfaceOrientation(InterfaceOrientation o,
                                                                    double duration) {
    if (photoAlbumView_) {
        photoAlbumView_->willRotateToInterfaceOrientation(o, duration);
    }
}

// Moves the toolbar within the rotation. The album is told first, before its own frame may change
// below.
void VLToolbarPhotoViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation o,
                                                                             double duration) {
    if (!photoAlbumView_ || !toolbar_) {
        return;
    }
    photoAlbumView_->willAnimateRotationToInterfaceOrientation(o, duration);
    const Rect b = view().bounds();
    // Uses the orientation being turned to: a phone going sideways gets 33 points, so in a view
    // 320 high the shown bar starts at 287.
    const double barHeight = toolbarHeightForOrientation(o);
    const Rect bar = toolbar_->frame();
    // The same rule as in layoutViews, so a parked toolbar stays off screen through the turn.
    const bool offScreen = toolbarBelowScreen_ && toolbarIsTranslucent_;
    toolbar_->setFrame({bar.x, offScreen ? b.height : b.height - barHeight, bar.width, barHeight});
    // Above an opaque bar the album's height has to follow the bar's new one. Under a translucent
    // bar its frame is left to layoutViews.
    if (!toolbarIsTranslucent_) {
        const Rect album = photoAlbumView_->frame();
        photoAlbumView_->setFrame({album.x, album.y, album.width, b.height - barHeight});
    }
}

// A full-screen photo viewer: the album's pages under a black bottom toolbar with previous and
// next buttons (or a scrubber strip), inside a navigation controller whose bar and the status
// bar are the chrome that a single tap hides and shows.
#pragma once

#include <memory>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"
#include "screens/browse/PVKit/PVPhotoAlbumScrollView.h"
#include "screens/browse/PVKit/PVPhotoScrubberView.h"

namespace pf::ui {
class TapGestureRecognizer;
}  // namespace pf::ui

class VLPhotoViewerToolbar;

class VLToolbarPhotoViewController : public pf::ui::ViewController,
                                     public PVPhotoAlbumScrollViewDelegate,
                                     public PVPhotoScrubberViewDelegate {
  public:
    static constexpr double kChromeAnimationDuration = 0.3;
    // How long a single tap waits for the second tap of a double tap before it toggles.
    static constexpr double kToggleDelay = 0.3;
    static constexpr double kToolbarHeight = 44;
    static constexpr double kLandscapePhoneToolbarHeight = 33;
    static constexpr const char* kPreviousImageName = "PVPhotos.bundle/gfx/previous.png";
    static constexpr const char* kNextImageName = "PVPhotos.bundle/gfx/next.png";

    VLToolbarPhotoViewController();
    ~VLToolbarPhotoViewController() override;

    // 44 points on a tablet or upright, 33 on a phone held sideways.
    static double toolbarHeightForOrientation(pf::ui::InterfaceOrientation orientation);

    VLPhotoViewerToolbar* toolbar() const { return toolbar_.get(); }
    PVPhotoAlbumScrollView* photoAlbumView() const { return photoAlbumView_.get(); }
    PVPhotoScrubberView* photoScrubberView() const { return photoScrubberView_.get(); }
    pf::ui::BarButtonItem* nextButton() const { return nextButton_.get(); }
    pf::ui::BarButtonItem* previousButton() const { return previousButton_.get(); }
    pf::ui::TapGestureRecognizer* tapGesture() const { return tapGesture_.get(); }

    bool isAnimatingChrome() const { return isAnimatingChrome_; }
    bool isChromeHidden() const { return isChromeHidden_; }
    bool isToolbarTranslucent() const { return toolbarIsTranslucent_; }
    // Taken by the toolbar when the view loads.
    void setToolbarIsTranslucent(bool translucent) { toolbarIsTranslucent_ = translucent; }
    // Stores the flag and applies it to the toolbar at once.
    void settoolbarIsTranslucent(bool translucent);
    bool hidesChromeWhenScrolling() const { return hidesChromeWhenScrolling_; }
    void setHidesChromeWhenScrolling(bool hides);
    bool chromeCanBeHidden() const { return chromeCanBeHidden_; }
    void setChromeCanBeHidden(bool canBeHidden);
    bool animateMovingToNextAndPreviousPhotos() const {
        return animateMovingToNextAndPreviousPhotos_;
    }
    void setAnimateMovingToNextAndPreviousPhotos(bool animate) {
        animateMovingToNextAndPreviousPhotos_ = animate;
    }
    bool isScrubberEnabled() const { return scrubberIsEnabled_; }
    void setScrubberIsEnabled(bool enabled);

    void setChromeVisibility(bool visible, bool animated);
    void toggleChromeVisibility();
    void didTap();
    // The buttons' states and the title for the centre page.
    virtual void refreshChromeState();
    void didTapNextButton();
    void didTapPreviousButton();
    void didHideChrome();
    void didShowChrome();

    // View controller.
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation o) override;
    void willRotateToInterfaceOrientation(pf::ui::InterfaceOrientation o, double duration) override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation o,
                                                   double duration) override;

    // Album and scrubber.
    void pagingScrollViewDidScroll(PVPagingScrollView& view) override;
    void pagingScrollViewDidChangePages(PVPagingScrollView& view) override;
    void photoAlbumScrollViewDidZoomIn(PVPhotoAlbumScrollView& view, bool didZoomIn) override;
    void photoScrubberViewDidChangeSelection(PVPhotoScrubberView& view) override;

    // The root view's size changed: the album and the toolbar take their places.
    void layoutViews();

  protected:
    void updateToolbarItems();
    void addTapGestureToView();
    void refreshNavigationButtons();
    // The tap that ends a double tap on a page is the page's: it zooms, the chrome stays.
    bool tapEndsADoubleTap() const;
    // The album covers the whole window, under the status bar and the navigation bar.
    pf::Rect albumFrame() const;

  private:
    std::shared_ptr<VLPhotoViewerToolbar> toolbar_;
    std::shared_ptr<PVPhotoAlbumScrollView> photoAlbumView_;
    std::shared_ptr<PVPhotoScrubberView> photoScrubberView_;
    std::shared_ptr<pf::ui::BarButtonItem> nextButton_, previousButton_;
    std::shared_ptr<pf::ui::TapGestureRecognizer> tapGesture_;
    bool isAnimatingChrome_ = false;
    bool isChromeHidden_ = false;
    // Where the toolbar is, or is going: a layout meanwhile keeps it there.
    bool toolbarBelowScreen_ = false;
    bool toolbarIsTranslucent_ = true;
    bool hidesChromeWhenScrolling_ = true;
    bool chromeCanBeHidden_ = true;
    bool animateMovingToNextAndPreviousPhotos_ = false;
    bool scrubberIsEnabled_ = false;
};

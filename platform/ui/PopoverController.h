// Popovers: a controller's view in a box with an arrow pointing at a rectangle or a bar item,
// above everything; a tap outside dismisses it and tells the delegate.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

namespace pf::ui {

class PopoverController;

enum PopoverArrowDirection : unsigned {
    kPopoverArrowUp = 1,
    kPopoverArrowDown = 2,
    kPopoverArrowLeft = 4,
    kPopoverArrowRight = 8,
    kPopoverArrowAny = 15,
};

class PopoverControllerDelegate : public virtual pf::ui::DelegateLiveness {
  public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

// The popover's frame: draws the box and arrow around the content; subclasses give their own.
class PopoverBackgroundView : public View {
  public:
    static constexpr double kArrowHeight = 13;
    static constexpr double kArrowBase = 26;
    static constexpr double kInset = 8;
    PopoverBackgroundView();
    PopoverArrowDirection arrowDirection = kPopoverArrowUp;
    // The arrow's middle along its edge, from the edge's centre.
    double arrowOffset = 0;
    void drawRect(const Rect& rect) override;
};

class PopoverController {
  public:
    explicit PopoverController(std::shared_ptr<ViewController> content);
    ~PopoverController();

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ViewController> content);
    Size popoverContentSize{320, 480};
    WeakDelegate<PopoverControllerDelegate> delegate;  // not owned
    // Makes the background view; a plain PopoverBackgroundView when unset.
    std::function<std::shared_ptr<PopoverBackgroundView>()> backgroundViewClass;

    void presentFromRect(const Rect& rect, View& inView, unsigned arrowDirections, bool animated);
    void presentFromBarButtonItem(BarButtonItem& item, unsigned arrowDirections, bool animated);
    void dismissPopover(bool animated);
    bool isPopoverVisible() const { return bool(overlay_); }
    // The box (with its arrow) in window coordinates while shown.
    Rect popoverFrame() const;
    PopoverBackgroundView* backgroundView() const { return background_.get(); }
    // The person sent the popover away (the Escape key): as a tap outside it, the delegate
    // may keep it and hears of the dismissal.
    void dismissByUser();
    // The popover shown last and still shown, or null.
    static PopoverController* newestShown();

  private:
    // The background's frame beside `anchor` (window coordinates), with its arrow set.
    Rect placeBackground(const Rect& anchor, const Rect& windowBounds, unsigned directions,
                         double width, double height);
    // The full-window layer that holds the popover and hears taps outside it.
    void makeOverlay(const Rect& windowBounds);
    void tappedOutside();
    std::shared_ptr<ViewController> content_;
    std::shared_ptr<View> overlay_;
    std::shared_ptr<PopoverBackgroundView> background_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pf::ui

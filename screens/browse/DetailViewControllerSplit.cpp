// The master's side of the pane: the "Timeline" button in portrait, the master's bar texture,
// the popover, rotation and disappearance.
#include "platform/ui/Device.h"
#include "screens/browse/DetailViewController.h"
#include "widgets/NavButton.h"

using pf::ui::BarButtonItem;
using pf::ui::InterfaceOrientation;

namespace {

// Any value other than the two portrait ones counts as landscape for the callers below.
bool isPortrait(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Portrait ||
           orientation == InterfaceOrientation::PortraitUpsideDown;
}

}  // namespace

// Installs this pane as the split view's delegate, which is how willHideViewController and
// willShowViewController come to be called. A null parent, or one that is no split view, fails the
// cast and leaves the delegate as it was.
void DetailViewController::willMoveToParentViewController(pf::ui::ViewController* parent) {
    if (auto* split = dynamic_cast<pf::ui::SplitViewController*>(parent)) {
        split->delegate = this;
    }
}

// Null until willHideViewController has stored the split view, and null again once that split view
// is gone. The shared pointer taken here ends with the call, so callers use the result at once and
// do not keep it.
pf::ui::PopoverController* DetailViewController::popoverController() const {
    std::shared_ptr<pf::ui::ViewController> owner = split_.lock();
    auto* split = dynamic_cast<pf::ui::SplitViewController*>(owner.get());
    return split ? &split->masterPopover() : nullptr;
}

void DetailViewController::dismissPopover(bool animated) {
    if (pf::ui::PopoverController* popover = popoverController();
        popover && popover->isPopoverVisible()) {
        popover->dismissPopover(animated);
    }
}

void DetailViewController::willHideViewController(pf::ui::SplitViewController& split,
                                                  pf::ui::ViewController& master,
                                                  std::shared_ptr<BarButtonItem> item,
                                                  pf::ui::PopoverController&) {
    // Stored before checkPortrait runs, because setLeftNavigationTexture reaches the master's bar
    // through this member.
    leftViewController = master.shared_from_this();
    // The popover is the split view's own; it is reached through the split view while it lives.
    split_ = split.weak_from_this();
    checkPortrait(std::move(item));
}

void DetailViewController::willShowViewController(pf::ui::SplitViewController&,
                                                  pf::ui::ViewController& master,
                                                  std::shared_ptr<BarButtonItem>) {
    leftViewController = master.shared_from_this();
    checkLandscape();
}

void DetailViewController::setLeftNavigationTexture(bool on) {
    if (auto* navigation = dynamic_cast<VLNavigationController*>(leftViewController.get())) {
        navigation->vlNavigationBar().setUseCustomTexture(on);
    }
}

void DetailViewController::checkPortrait(std::shared_ptr<BarButtonItem>) {
    // Called for its effect: it loads the view, so that the toolbar exists before its items are
    // read.
    view();
    // Both the split view's callback and a rotation lead here, so a button already in place is
    // kept and no second one is added.
    if (!navButtonAt(0)) {
        std::shared_ptr<NavButton> button = NavButton::createNavButton();
        button->setTitle("Timeline");
        button->setBtnTarget(this);
        // The action holds a bare `this`; the token expires with the pane, and a late tap then
        // does nothing.
        std::weak_ptr<const void> alive = livenessToken();
        button->setBtnAction(
            [this, alive] {
                if (!alive.expired()) {
                    toggleTimelinePopover();
                }
            },
            this);
        // Our own item: the split view's item has no room for a custom view here.
        auto items = toolbar->items();
        // The button must be the first item: navButtonAt(0), the removal in checkLandscape and the
        // popover's anchor all count on index 0.
        items.insert(items.begin(), BarButtonItem::withCustomView(button));
        toolbar->setItems(std::move(items), true);
    }
    // In the popover the master's bar is drawn by the popover's frame.
    setLeftNavigationTexture(false);
}

void DetailViewController::checkLandscape() {
    view();
    // Without this test a second call in landscape would erase whatever item came next in the
    // toolbar.
    if (navButtonAt(0)) {
        auto items = toolbar->items();
        items.erase(items.begin());
        toolbar->setItems(std::move(items), true);
    }
    setLeftNavigationTexture(true);
}

void DetailViewController::toggleTimelinePopover() {
    pf::ui::PopoverController* popover = popoverController();
    if (!popover) {
        return;
    }
    if (popover->isPopoverVisible()) {
        popover->dismissPopover(true);
        return;
    }
    // The toolbar is touched only after the view is known to be loaded, and an empty one offers no
    // item to anchor the popover to.
    if (isViewLoaded() && !toolbar->items().empty()) {
        popover->presentFromBarButtonItem(*toolbar->items()[0], pf::ui::kPopoverArrowAny, true);
    }
}

// Unlike the toggle, this one does not close anything: an open popover, landscape or a missing
// button makes it return.
void DetailViewController::showTimelinePopover() {
    pf::ui::PopoverController* popover = popoverController();
    if (!popover || popover->isPopoverVisible() ||
        !isPortrait(pf::ui::Device::interfaceOrientation()) || !navButtonAt(0)) {
        return;
    }
    popover->presentFromBarButtonItem(*toolbar->items()[0], pf::ui::kPopoverArrowAny, true);
}

void DetailViewController::viewWillAppear(bool) {
    if (!isPortrait(pf::ui::Device::interfaceOrientation())) {
        checkLandscape();
    }
}

void DetailViewController::viewWillDisappear(bool) {
    dismissPopover(false);
}

void DetailViewController::willAnimateRotationToInterfaceOrientation(
    InterfaceOrientation orientation, double) {
    // Only the turn to portrait is handled here; the way back comes through
    // willShowViewController. The null item is harmless, since checkPortrait ignores its argument.
    if (isPortrait(orientation)) {
        checkPortrait(nullptr);
    }
}

unsigned DetailViewController::supportedInterfaceOrientations() {
    return pf::ui::kOrientationMaskAll;
}

// The split view: master beside detail, or hidden behind a bar button item and a popover.
#include "platform/ui/SplitViewController.h"

#include "platform/ui/PopoverController.h"

namespace pf::ui {

// Places a master beside a detail, or takes the master out of the view and offers it through a bar
// button item and a popover. updateMasterVisibility makes that choice when the view loads, before
// it appears and on rotation, asking the delegate or, without one, this default. It changes the
// state and tells the delegate, then layoutChildren places whatever is visible according to
// `masterHidden_`.
bool SplitViewControllerDelegate::shouldHideViewController(SplitViewController&, ViewController&,
                                                           InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Portrait ||
           orientation == InterfaceOrientation::PortraitUpsideDown;
}

SplitViewController::SplitViewController()
    : popover_(std::make_unique<PopoverController>(nullptr)) {}

// Defined here because the header only declares PopoverController, and the unique_ptr needs the
// full type to delete it.
SplitViewController::~SplitViewController() = default;

// Missing controllers are skipped, so with no master the detail comes first.
std::vector<std::shared_ptr<ViewController>> SplitViewController::viewControllers() const {
    std::vector<std::shared_ptr<ViewController>> out;
    if (master_)
        out.push_back(master_);
    if (detail_)
        out.push_back(detail_);
    return out;
}

void SplitViewController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers) {
    // The old pair must be detached before the members change, as viewControllers() reads them.
    // Entries after the second are ignored.
    for (auto& c : viewControllers())
        c->removeFromParentViewController();
    master_ = controllers.size() > 0 ? controllers[0] : nullptr;
    detail_ = controllers.size() > 1 ? controllers[1] : nullptr;
    for (auto& c : viewControllers())
        addChildViewController(c);
    popover_->setContentViewController(nullptr);
    if (isViewLoaded())
        layoutChildren();
}

void SplitViewController::loadView() {
    Rect app = Device::applicationFrame();
    auto view = std::make_shared<View>(Rect{0, 0, app.width, app.height});
    view->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    view->setBackgroundColor(Color::black());
    setView(view);
    // Decided before any child's view is made, so that a hidden master is not loaded.
    updateMasterVisibility(Device::interfaceOrientation());
    // Still needed after the call above, which returns early without laying out when there is no
    // master or the decision stands.
    layoutChildren();
}

// A hidden master is left out even while the popover shows it.
std::vector<ViewController*> SplitViewController::visibleChildren() const {
    std::vector<ViewController*> out;
    if (master_ && !masterHidden_)
        out.push_back(master_.get());
    if (detail_)
        out.push_back(detail_.get());
    return out;
}

void SplitViewController::layoutChildren() {
    if (!isViewLoaded())
        return;
    Rect b = view().bounds();
    if (master_ && !masterHidden_) {
        master_->view().setFrame({0, 0, kMasterWidth, b.height});
        if (master_->view().superview() != &view())
            view().addSubview(master_->viewPointer());
    }
    if (detail_) {
        // The 1 point gap lets the black background show as a divider: in a view 1024 wide the
        // detail starts at 321 and is 703 wide.
        double x = masterHidden_ || !master_ ? 0 : kMasterWidth + 1;
        detail_->view().setFrame({x, 0, b.width - x, b.height});
        if (detail_->view().superview() != &view())
            view().addSubview(detail_->viewPointer());
    }
    for (auto* c : {master_.get(), detail_.get()}) {
        if (c)
            c->layoutChildren();
    }
}

void SplitViewController::viewWillAppear(bool) {
    updateMasterVisibility(Device::interfaceOrientation());
}

void SplitViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation o,
                                                                    double) {
    updateMasterVisibility(o);
}

void SplitViewController::updateMasterVisibility(InterfaceOrientation o) {
    if (!master_)
        return;
    bool hide = delegate
                    ? delegate->shouldHideViewController(*this, *master_, o)
                    : SplitViewControllerDelegate().shouldHideViewController(*this, *master_, o);
    // `masterHidden_` starts false, so without `decided_` a first decision to show the master
    // would return here and the delegate would never hear of it.
    if (decided_ && hide == masterHidden_)
        return;
    decided_ = true;
    bool onScreen = isOnScreen();
    if (hide) {
        // The transition begins while the view is still in place and ends once it is removed.
        if (onScreen && !masterHidden_)
            master_->beginAppearanceTransition(false, false);
        masterHidden_ = true;
        // Asking for the view could load it just to remove it, hence the check.
        if (master_->isViewLoaded())
            master_->view().removeFromSuperview();
        if (onScreen)
            master_->endAppearanceTransition();
        std::string title = master_->title().empty() ? "Menu" : master_->title();
        barItem_ = BarButtonItem::withTitle(
            title, BarButtonItemStyle::Bordered, [this](BarButtonItem& item) {
                popover_->presentFromBarButtonItem(item, kPopoverArrowAny, true);
            });
        // The popover gets its content before the delegate is called, so the delegate receives one
        // that is ready to present.
        popover_->setContentViewController(master_);
        if (delegate)
            delegate->willHideViewController(*this, *master_, barItem_, *popover_);
    } else {
        // The popover must let go of the master before layoutChildren puts its view back into the
        // split view.
        if (popover_->isPopoverVisible())
            popover_->dismissPopover(false);
        popover_->setContentViewController(nullptr);
        // The item is passed before it is dropped, so the delegate can take it off its bar. It is
        // null if the master was never hidden.
        if (delegate)
            delegate->willShowViewController(*this, *master_, barItem_);
        barItem_ = nullptr;
        // Must be cleared before layoutChildren, which skips a hidden master.
        masterHidden_ = false;
        if (onScreen)
            master_->beginAppearanceTransition(true, false);
        layoutChildren();
        if (onScreen)
            master_->endAppearanceTransition();
    }
    // After hiding, this is what widens the detail to the full view.
    layoutChildren();
}

}  // namespace pf::ui

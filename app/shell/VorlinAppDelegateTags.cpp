// A tag's entries, opened from a tag link or a tag chip.
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"

// Shows a tag's entries in the list's navigation controller, which is the split view's first pane
// on the tablet and navigationController_ on the phone. A reset cuts the stack to its root and
// pushes the tag list, which is then asked for the tag; otherwise an entries list for the tag goes
// on top of the stack. On the tablet the second pane is then asked for its timeline popover.
void VorlinAppDelegate::showEntriesWithTagName(const std::string& name, bool animated,
                                               bool resetNavigationStack) {
    const bool pad = pf::ui::Device::isPad();
    std::vector<std::shared_ptr<pf::ui::ViewController>> panes;
    if (pad && splitViewController_) {
        panes = splitViewController_->viewControllers();
    }
    pf::ui::NavigationController* navigation = navigationController_.get();
    if (pad) {
        // A first pane of another type gives null and ends in the same early return as no panes.
        navigation =
            panes.empty() ? nullptr : dynamic_cast<pf::ui::NavigationController*>(panes[0].get());
    }
    if (!navigation) {
        pf::log("Shell: no list to show the tag's entries in");
        return;
    }
    if (resetNavigationStack) {
        navigation->popToRootViewController(false);
        auto list = screens_.makeTagsList();
        if (!list) {
            return;
        }
        navigation->pushViewController(list, false);
        if (auto* tags = ShellScreens::role<ShellTagsList>(list.get(), "showTagNamed")) {
            tags->showTagNamed(name, animated);
        }
    } else if (auto list = screens_.makeEntriesList(std::nullopt, name, false)) {
        navigation->pushViewController(list, animated);
    }
    if (pad && panes.size() > 1 && panes[1]) {
        if (auto* pane =
                ShellScreens::role<ShellDetailPane>(panes[1].get(), "showTimelinePopover")) {
            pane->showTimelinePopover();
        }
    }
}

// The settings in their sheet: flipped in on the phone, a form sheet on the tablet, and the
// sync settings pushed onto them.
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "widgets/TXFlipTransition.h"
#include "widgets/VLNavigationController.h"

// Puts a settings screen, wrapped in a navigation controller, over the root presenter and takes it
// away again. Both the settings and the sync settings go through presentSettingsSheet, which
// styles the sheet, clears what the presenter already shows and chooses between the flip and the
// plain presentation. The sync path pushes its screen onto the navigation controller it gets back,
// so a null one tells it that no sheet was presented. Showing and hiding share flipStyle_.
void VorlinAppDelegate::loadSettingsAnimated(bool animated) {
    presentSettings(animated);
}

std::shared_ptr<pf::ui::NavigationController> VorlinAppDelegate::presentSettings(bool animated) {
    pf::ui::ViewController* presenter = rootPresenter();
    if (!presenter) {
        pf::log("Shell: no screen to present the settings from");
        return nullptr;
    }
    std::shared_ptr<pf::ui::ViewController> settings =
        screens_.makeSettings(pf::ui::TableViewStyle::Grouped);
    if (!settings) {
        return nullptr;
    }
    return presentSettingsSheet(*presenter, settings, animated);
}

std::shared_ptr<pf::ui::NavigationController> VorlinAppDelegate::presentSettingsSheet(
    pf::ui::ViewController& presenter, std::shared_ptr<pf::ui::ViewController> root,
    bool animated) {
    auto navigation = VLNavigationController::initWithRootViewController(std::move(root));
    navigation->modalPresentationStyle = pf::ui::ModalPresentationStyle::FormSheet;
    navigation->modalTransitionStyle = pf::ui::ModalTransitionStyle::CoverVertical;
    navigation->vlNavigationBar().setUseLightTexture(true);
    // The presenter's place is cleared before the new sheet goes in, without animation, so that no
    // closing transition is asked for alongside the opening one.
    if (presenter.presentedViewController()) {
        presenter.dismissViewController(false);
    }
    // Only an animated call on a phone flips. A tablet, or a call with animated false such as
    // those from loadSyncSettings, takes the plain presentation.
    if (animated && !pf::ui::Device::isPad()) {
        // Presented once the flip has ended.
        ViewControllerTXFlipTransition::presentViewController(presenter, navigation, flipStyle_);
    } else {
        presenter.presentViewController(navigation, animated);
    }
    return navigation;
}

void VorlinAppDelegate::loadSettings() {
    SoundsManager::playOpenSettings();
    loadSettingsAnimated(true);
}

void VorlinAppDelegate::hideSettings() {
    SoundsManager::playDoneView();
    pf::ui::ViewController* presenter = rootPresenter();
    if (!presenter || !presenter->presentedViewController()) {
        // Nothing shown yet (or a flip still running): there is nothing to take away.
        pf::log("Shell: no settings to hide");
        return;
    }
    // The sheet leaves the way it came on the tablet. On the phone the lowest bit is turned over
    // for this call only: style 2 gives 3, style 3 gives 2, and flipStyle_ keeps its value for the
    // next showing.
    if (pf::ui::Device::isPad()) {
        presenter->dismissViewController(true);
    } else {
        // The way back turns the other half.
        ViewControllerTXFlipTransition::dismissViewControllerWithFlipStyle(*presenter,
                                                                           flipStyle_ ^ 1u);
    }
}

std::shared_ptr<pf::ui::ViewController> VorlinAppDelegate::loadSyncSettings() {
    if (!screens_.bindings().settings) {
        // No settings screen in this build: the sync screen is the sheet's root.
        pf::ui::ViewController* presenter = rootPresenter();
        // The presenter is tested here because presentSettingsSheet takes it by reference. Without
        // one, sync stays null and the function returns before the dereference.
        std::shared_ptr<pf::ui::ViewController> sync =
            presenter ? screens_.makeSyncSettings(pf::ui::TableViewStyle::Grouped) : nullptr;
        if (!sync) {
            return nullptr;
        }
        presentSettingsSheet(*presenter, sync, false);
        return sync;
    }
    std::shared_ptr<pf::ui::NavigationController> navigation = presentSettings(false);
    if (!navigation) {
        return nullptr;
    }
    std::shared_ptr<pf::ui::ViewController> sync =
        screens_.makeSyncSettings(pf::ui::TableViewStyle::Grouped);
    // If the sync screen cannot be made, the sheet stays up with the settings in it and the caller
    // gets null.
    if (sync) {
        navigation->pushViewController(sync, false);
    }
    return sync;
}

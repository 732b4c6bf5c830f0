// The settings screens' shared table look and navigation buttons.
#include "screens/settings/SettingsLook.h"

#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "widgets/NavButton.h"

namespace SettingsLook {

pf::ui::Color backgroundColor() {
    std::shared_ptr<pf::ui::Image> image = pf::ui::Image::imageNamed(kBackgroundImage);
    if (!image) {
        return pf::ui::Color::rgba(197 / 255.0, 204 / 255.0, 212 / 255.0);
    }
    return pf::ui::Color::patternImage(image->stretchableImage(0, 1));
}

pf::ui::Color separatorColor() {
    return pf::ui::Color::white(kSeparatorGrey);
}

void applyToTable(pf::ui::TableView& table) {
    // The background view is dropped first, so that only the colour or pattern set next lies
    // behind the rows.
    table.setBackgroundView(nullptr);
    table.setBackgroundColor(backgroundColor());
    table.separatorColor = separatorColor();
}

// The sound comes before the navigation lookup, so a screen outside a navigation stack still
// sounds but pops nothing. The pop names no screen and relies on `screen` being on top of its
// stack.
void popScreen(pf::ui::ViewController& screen, BackSound sound) {
    if (sound == BackSound::Play) {
        SoundsManager::playBackView();
    }
    if (pf::ui::NavigationController* navigation = screen.navigationController()) {
        navigation->popViewController(true);
    }
}

// With no delegate there is nothing to close, so the call only leaves a log line.
void closeSettings() {
    if (VorlinAppDelegate* shell = VorlinAppDelegate::shared()) {
        shell->hideSettings();
    } else {
        pf::log("Settings: no application delegate to close the settings");
    }
}

// `screen` must already be owned by a shared_ptr: from inside its constructor weak_from_this gives
// an empty handle, and the button's action would then do nothing.
std::shared_ptr<NavButton> addBackButton(pf::ui::ViewController& screen,
                                         const std::string& parentTitle, BackSound sound) {
    std::shared_ptr<NavButton> back =
        NavButton::createNavButtonForLeftNavItem(screen.navigationItem());
    back->setTitle("  " + parentTitle);
    back->setIsBack(true);
    back->setIsLight(true);
    back->setBtnTarget(&screen);
    // The button lives in the screen's navigation item: a weak hold keeps the two from
    // holding each other.
    std::weak_ptr<pf::ui::ViewController> weak = screen.weak_from_this();
    back->setBtnAction(
        [weak, sound] {
            // The locked pointer keeps the screen alive until popScreen returns, even if the pop
            // drops the stack's own reference to it.
            if (std::shared_ptr<pf::ui::ViewController> self = weak.lock()) {
                popScreen(*self, sound);
            }
        },
        &screen);
    return back;
}

std::shared_ptr<NavButton> addDoneButton(pf::ui::ViewController& screen) {
    std::shared_ptr<NavButton> done =
        NavButton::createNavButtonForRightNavItem(screen.navigationItem());
    done->setIsLight(true);
    done->setBtnTarget(&screen);
    // This action captures nothing, because closing goes through the shared delegate and not
    // through the screen. It therefore needs no weak handle like the back button's.
    done->setBtnAction([] { closeSettings(); }, &screen);
    return done;
}

}  // namespace SettingsLook

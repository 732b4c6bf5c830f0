// Presenting the login page's stack.
#include "screens/settings/DropboxLoginPresentation.h"

#include "screens/settings/DBConnectViewController.h"
#include "widgets/VLNavigationController.h"

using pf::ui::ModalPresentationStyle;

// Wraps the login controller in its screen, makes that the root of a new navigation stack and
// presents it animated. The form-sheet style is set on both the screen and the stack, and before
// presenting, so that it applies when the sheet appears.
std::shared_ptr<VLNavigationController> presentDropboxLogin(
    pf::ui::ViewController& presenter, std::shared_ptr<DBConnectController> login, bool formSheet) {
    auto screen = std::make_shared<DBConnectViewController>(std::move(login));
    auto navigation = VLNavigationController::initWithRootViewController(screen);
    if (formSheet) {
        screen->modalPresentationStyle = ModalPresentationStyle::FormSheet;
        navigation->modalPresentationStyle = ModalPresentationStyle::FormSheet;
    }
    presenter.presentViewController(navigation, true);
    return navigation;
}

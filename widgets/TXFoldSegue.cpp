// Fold segues: each hands its controllers to the fold transition's one-call forms.
#include "widgets/TXFoldSegue.h"

#include "widgets/TXFoldTransition.h"
#include "widgets/TXTransitionOperations.h"

namespace {

// Starts fold transitions from segues, passing along the segue's style as it stands when perform()
// runs. The navigation segues first get the navigation controller by way of the source controller.
constexpr const char* kFoldPopSegueClass = "TXFoldNavPopSegue";

}  // namespace

void TXFoldModalSegue::perform() {
    ViewControllerTXFoldTransition::presentViewController(*sourceViewController(),
                                                          destinationViewController(), style);
}

void TXFoldNavPushSegue::perform() {
    auto& nav = TXTransitionOperations::segueNavigationController(*sourceViewController(),
                                                                  kFoldPopSegueClass);
    NavigationControllerTXFoldTransition::pushViewController(nav, destinationViewController(),
                                                             style);
}

void TXFoldNavPopSegue::perform() {
    auto& nav = TXTransitionOperations::segueNavigationController(*sourceViewController(),
                                                                  kFoldPopSegueClass);
    TXTransitionOperations::requirePoppable(nav);
    // Acts on the navigation stack alone: the segue's destination controller is not consulted, and
    // the popped controller returned here is dropped.
    NavigationControllerTXFoldTransition::popViewControllerWithFoldStyle(nav, style);
}

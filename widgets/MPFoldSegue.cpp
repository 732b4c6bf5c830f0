// Fold segues: each hands its controllers to the fold transition's one-call forms.
#include "widgets/MPFoldSegue.h"

#include "widgets/MPFoldTransition.h"
#include "widgets/MPTransitionOperations.h"

namespace {

// Carries out the fold segues by passing controllers and style bits to the fold transition. The
// modal segue presents from the source controller; push and pop look up a navigation controller
// from the source first.
constexpr const char* kPopSegueClass = "MPFoldNavPopSegue";

}  // namespace

void MPFoldModalSegue::perform() {
    ViewControllerFoldTransition::presentViewController(*sourceViewController(),
                                                        destinationViewController(), style);
}

void MPFoldNavPushSegue::perform() {
    auto& nav =
        MPTransitionOperations::segueNavigationController(*sourceViewController(), kPopSegueClass);
    NavigationControllerFoldTransition::pushViewController(nav, destinationViewController(), style);
}

void MPFoldNavPopSegue::perform() {
    auto& nav =
        MPTransitionOperations::segueNavigationController(*sourceViewController(), kPopSegueClass);
    // Must come before the pop, which uses only the navigation controller and the style and
    // ignores the segue's destination.
    MPTransitionOperations::requirePoppable(nav);
    NavigationControllerFoldTransition::popViewControllerWithFoldStyle(nav, style);
}

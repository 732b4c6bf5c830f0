// Flip segues: each hands its controllers to the flip transition's one-call forms.
#include "widgets/MPFlipSegue.h"

#include "platform/dispatch/Fatal.h"
#include "widgets/MPFlipTransition.h"
#include "widgets/MPTransitionOperations.h"

namespace {

// Carries out the flip segues by passing the controllers and the style bits to the flip
// transition. The modal segue works from the source controller directly, while push and pop first
// obtain a navigation controller from it through a shared helper. The base class only stops the
// program, so each concrete segue must override perform.
constexpr const char* kPopSegueClass = "MPFlipNavPopSegue";

}  // namespace

void MPFlipSegue::perform() {
    pf::dispatchFatal(
        "Incomplete Implementation: MPFlipSegue must be subclassed and the perform method "
        "implemented.");
}

void MPFlipModalSegue::perform() {
    ViewControllerFlipTransition::presentViewController(*sourceViewController(),
                                                        destinationViewController(), style);
}

void MPFlipNavPushSegue::perform() {
    auto& nav =
        MPTransitionOperations::segueNavigationController(*sourceViewController(), kPopSegueClass);
    NavigationControllerFlipTransition::pushViewController(nav, destinationViewController(), style);
}

void MPFlipNavPopSegue::perform() {
    auto& nav =
        MPTransitionOperations::segueNavigationController(*sourceViewController(), kPopSegueClass);
    // Checked before the transition starts. The destination controller plays no part in a pop.
    MPTransitionOperations::requirePoppable(nav);
    NavigationControllerFlipTransition::popViewControllerWithFlipStyle(nav, style);
}

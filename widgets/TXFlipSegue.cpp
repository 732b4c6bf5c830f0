// Flip segues: each hands its controllers to the flip transition's one-call forms.
#include "widgets/TXFlipSegue.h"

#include "platform/dispatch/Fatal.h"
#include "widgets/TXFlipTransition.h"
#include "widgets/TXTransitionOperations.h"

namespace {

constexpr const char* kPopSegueClass = "TXFlipNavPopSegue";

}  // namespace

void TXFlipSegue::perform() {
    pf::dispatchFatal(
        "Incomplete Implementation: TXFlipSegue must be subclassed and the perform method "
        "implemented.");
}

// Reads the style when the segue runs, so a value set after construction still counts. The source
// controller is dereferenced and must be present.
void TXFlipModalSegue::perform() {
    ViewControllerTXFlipTransition::presentViewController(*sourceViewController(),
                                                          destinationViewController(), style);
}

void TXFlipNavPushSegue::perform() {
    auto& nav =
        TXTransitionOperations::segueNavigationController(*sourceViewController(), kPopSegueClass);
    NavigationControllerTXFlipTransition::pushViewController(nav, destinationViewController(),
                                                             style);
}

// The destination controller plays no part here. Style starts at 1, the backward bit, so unless it
// is changed the left half turns, whereas a push starts at 0 and turns the right half.
void TXFlipNavPopSegue::perform() {
    auto& nav =
        TXTransitionOperations::segueNavigationController(*sourceViewController(), kPopSegueClass);
    // Comes before the pop, so the check is over before any transition starts.
    TXTransitionOperations::requirePoppable(nav);
    NavigationControllerTXFlipTransition::popViewControllerWithFlipStyle(nav, style);
}

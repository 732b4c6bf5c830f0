// Key presses: Escape and Return answer what is presented over the screen; everything else
// goes along the first responder's chain.
#include "platform/ui/KeyPress.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ModalLayers.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Responder.h"

namespace pf::ui {

namespace {

// Escape cancels, Return presses the alert's default button: the first of the others, or the
// cancel button when it is the only one.
bool answerPresentation(AlertPresentation& shown, Key key) {
    long cancel = shown.cancelButtonIndex;
    if (key == Key::Escape) {
        if (cancel < 0)
            return true;  // nothing to cancel with; the key still goes no further
        Button* button = shown.buttonView(cancel);
        if (button && !button->isHidden() && button->superview())
            shown.tapButton(cancel);
        else
            shown.dismissWithClickedButtonIndex(cancel, true);  // a tablet sheet's outside tap
        return true;
    }
    if (auto* alert = dynamic_cast<AlertView*>(&shown)) {
        long index = alert->firstOtherButtonIndex();
        if (index < 0)
            index = cancel;
        if (index >= 0)
            alert->tapButton(index);
    }
    return true;
}

}  // namespace

bool deliverKeyPress(const KeyPress& press) {
    bool answers = (press.key == Key::Escape || press.key == Key::Return) && press.modifiers == 0;
    if (answers) {
        auto shown = AlertPresentation::shown();
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            if ((*it)->isVisible())
                return answerPresentation(**it, press.key);  // held: the answer may free it
        }
        if (press.key == Key::Escape) {
            if (auto* popover = PopoverController::newestShown()) {
                popover->dismissByUser();
                return true;
            }
        }
    }
    // A view covered by a sheet or a presented screen takes no keys, though it keeps its focus.
    auto* responder = inputResponder();
    return responder && responder->keyPressed(press);
}

}  // namespace pf::ui

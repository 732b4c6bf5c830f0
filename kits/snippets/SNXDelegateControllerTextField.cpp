// The proxy in a text field: typed changes (a change before the last one, or of more than one
// character, starts the key log again), the clears of the clear button and the return key, and
// the replacement setter with its undo step.
#include "kits/snippets/SNXLineControl.h"

namespace snx {

using pf::ui::TextField;

bool SNXDelegateController::shouldChangeCharactersInRange(TextField& field, pf::Range range,
                                                          const std::string& replacement) {
    return shouldChangeLine(field, range, replacement);
}

bool SNXDelegateController::textFieldShouldClear(TextField& field) {
    if (auto* next = nextTextFieldDelegate()) {
        auto alive = livenessToken();
        if (!next->textFieldShouldClear(field)) {
            return false;
        }
        if (alive.expired()) {
            return true;
        }
    }
    clearKeyLog();
    return true;
}

bool SNXDelegateController::textFieldShouldReturn(TextField& field) {
    if (auto* next = nextTextFieldDelegate()) {
        auto alive = livenessToken();
        if (!next->textFieldShouldReturn(field)) {
            return false;
        }
        if (alive.expired()) {
            return true;
        }
    }
    clearKeyLog();
    return true;
}

void SNXDelegateController::setTextField(TextField& field, std::u16string text, pf::Range oldRange,
                                         const std::u16string& oldText, pf::Range newRange,
                                         const std::u16string& newText) {
    setLine(field, std::move(text), oldRange, oldText, newRange, newText);
}

}  // namespace snx

// The proxy in a text field: typed changes (a change before the last one, or of more than one
// character, starts the key log again), the clears of the clear button and the return key, and
// the replacement setter with its undo step.
#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXText.h"
#include "kits/snippets/SNXTypedChange.h"

namespace snx {

using pf::ui::TextField;

bool SNXDelegateController::shouldChangeCharactersInRange(TextField& field, pf::Range range,
                                                          const std::string& replacement) {
    UndoRegistrationPause pause(provideUndoSupport ? field.undoManager() : nullptr);
    const std::u16string typed = text::u16(replacement);
    if (typed.size() < kBypassLength) {
        Change change;
        if (lastRange.location != pf::Range::kNotFound && range.location < lastRange.location) {
            clearKeyLog();
            change.cleared = true;
        }
        if (range.length > 1) {
            clearKeyLog();
            change.cleared = true;
        }
        change.range = range;
        change.typed = typed;
        change.text = &field.editor().units();
        change.hasNext = nextTextFieldDelegate() != nullptr;
        change.setWorking = [&field](const std::u16string& working) {
            field.setText(text::u8(working));
        };
        change.askNext = [this, &field](pf::Range replaced, const std::string& expansion) {
            auto* next = nextTextFieldDelegate();
            return !next || next->shouldChangeCharactersInRange(field, replaced, expansion);
        };
        change.refused = [] {};
        change.replace = [this, &field, &pause](std::u16string working, pf::Range oldRange,
                                                const std::u16string& oldText, pf::Range newRange,
                                                const std::u16string& newText) {
            pause.resumeFor([&] {
                setTextField(field, std::move(working), oldRange, oldText, newRange, newText);
            });
        };
        if (auto consumed = expandTyped(change)) {
            return *consumed;
        }
    }
    pause.end();
    auto* next = nextTextFieldDelegate();
    return next ? next->shouldChangeCharactersInRange(field, range, replacement) : true;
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
    if (oldRange.location > text.size() || oldRange.length > text.size() - oldRange.location) {
        return;
    }
    text.replace(oldRange.location, oldRange.length, newText);
    pf::ui::UndoManager* undo = provideUndoSupport ? field.undoManager() : nullptr;
    std::weak_ptr<pf::ui::View> weakField = field.weak_from_this();
    if (undo && !weakField.expired()) {
        undo->registerUndo(
            this, [this, alive = livenessToken(), weakField, oldRange, oldText, newRange, newText] {
                auto shown = weakField.lock();
                auto* textField = dynamic_cast<TextField*>(shown.get());
                if (alive.expired() || !textField) {
                    return;
                }
                const std::u16string& now = textField->editor().units();
                if (newRange.location > now.size() ||
                    now.compare(newRange.location, newRange.length, newText) != 0) {
                    return;
                }
                setTextField(*textField, now, newRange, newText, oldRange, oldText);
            });
        undo->setActionName("SnipPad");
        undo->disableUndoRegistration();
    }
    field.setText(text::u8(text));
    if (undo && !weakField.expired()) {
        undo->enableUndoRegistration();
    }
}

}  // namespace snx

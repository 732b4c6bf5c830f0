// Private to the proxy: the one-line controls (text fields and search bars) differ only in
// where their text lives and which call asks their next delegate, so their typed changes and
// replacements are one template.
#pragma once

#include <memory>
#include <string>

#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXText.h"
#include "kits/snippets/SNXTypedChange.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"

namespace snx {

// Declared without a body, so using shouldChangeLine with a control that has no specialization
// fails at compile time.
template <class Control>
struct LineControl;

// `units` hands out a reference to the editor's own text, not a copy. Whoever needs the text
// beyond the next change must copy it.
template <>
struct LineControl<pf::ui::TextField> {
    static const std::u16string& units(pf::ui::TextField& field) { return field.editor().units(); }
    static pf::ui::TextFieldDelegate* next(const SNXDelegateController& proxy) {
        return proxy.nextTextFieldDelegate();
    }
    static bool ask(pf::ui::TextFieldDelegate& next, pf::ui::TextField& field, pf::Range range,
                    const std::string& replacement) {
        return next.shouldChangeCharactersInRange(field, range, replacement);
    }
};

// The search bar's text lives in the field inside it, and its delegate is asked through a
// differently named call with the same arguments.
template <>
struct LineControl<pf::ui::SearchBar> {
    static const std::u16string& units(pf::ui::SearchBar& bar) {
        return bar.searchField().editor().units();
    }
    static pf::ui::SearchBarDelegate* next(const SNXDelegateController& proxy) {
        return proxy.nextSearchBarDelegate();
    }
    static bool ask(pf::ui::SearchBarDelegate& next, pf::ui::SearchBar& bar, pf::Range range,
                    const std::string& replacement) {
        return next.shouldChangeTextInRange(bar, range, replacement);
    }
};

// Answers whether the control may apply the typed change itself. Short input is offered to
// expandTyped first; if that does not settle it, the next delegate decides, and without one the
// change is allowed.
template <class Control>
bool SNXDelegateController::shouldChangeLine(Control& control, pf::Range range,
                                             const std::string& replacement) {
    using Line = LineControl<Control>;
    UndoRegistrationPause pause(provideUndoSupport ? control.undoManager() : nullptr);
    const std::u16string typed = text::u16(replacement);
    // Replacements of kBypassLength units or more skip expansion and go straight to the next
    // delegate.
    if (typed.size() < kBypassLength) {
        Change change;
        // A change before the last one, or of more than one character, starts the log again.
        if ((lastRange.location != pf::Range::kNotFound && range.location < lastRange.location) ||
            range.length > 1) {
            // After a change at location 5, one at location 3 clears the log, and so does
            // replacing two selected characters. Deleting a single character has length 1 and does
            // not clear it by its length.
            clearKeyLog();
            change.cleared = true;
        }
        change.range = range;
        change.typed = typed;
        change.text = &Line::units(control);
        change.hasNext = Line::next(*this) != nullptr;
        // This and the other callbacks hold `control` and `pause` by reference, so `change` must
        // not outlive this call.
        change.setWorking = [&control](const std::u16string& working) {
            control.setText(text::u8(working));
        };
        // Having no next delegate counts as consent to the expansion.
        change.askNext = [this, &control](pf::Range replaced, const std::string& expansion) {
            auto* next = Line::next(*this);
            return !next || Line::ask(*next, control, replaced, expansion);
        };
        change.refused = [] {};
        change.replace = [this, &control, &pause](std::u16string working, pf::Range oldRange,
                                                  const std::u16string& oldText, pf::Range newRange,
                                                  const std::u16string& newText) {
            // setLine registers the undo step itself, so it has to run inside resumeFor rather
            // than under the pause.
            pause.resumeFor([&] {
                setLine(control, std::move(working), oldRange, oldText, newRange, newText);
            });
        };
        // An empty result means the expansion did not decide the matter, and the change goes on to
        // the next delegate.
        if (auto consumed = expandTyped(change)) {
            return *consumed;
        }
    }
    // Ended before the next delegate is asked, so that undo steps it registers are not caught by
    // the pause.
    pause.end();
    auto* next = Line::next(*this);
    return next ? Line::ask(*next, control, range, replacement) : true;
}

// Puts `newText` in place of `oldRange` and registers the reverse. With "btw" at {0,3} turned into
// "by the way" at {0,10}, undo calls setLine with the pairs swapped, and that call registers the
// redo in turn.
template <class Control>
void SNXDelegateController::setLine(Control& control, std::u16string text, pf::Range oldRange,
                                    const std::u16string& oldText, pf::Range newRange,
                                    const std::u16string& newText) {
    // Comparing the length with what is left after the location avoids a sum that could overflow.
    // For 5 units, location 4 and length 3, 3 exceeds 1 and nothing is changed.
    if (oldRange.location > text.size() || oldRange.length > text.size() - oldRange.location) {
        return;
    }
    text.replace(oldRange.location, oldRange.length, newText);
    pf::ui::UndoManager* undo = provideUndoSupport ? control.undoManager() : nullptr;
    std::weak_ptr<pf::ui::View> weakControl = control.weak_from_this();
    // A control that no shared_ptr owns gives an expired pointer. Its text is still set, but
    // without an undo step.
    if (undo && !weakControl.expired()) {
        undo->registerUndo(this, [this, alive = livenessToken(), weakControl, oldRange, oldText,
                                  newRange, newText] {
            auto shown = weakControl.lock();
            auto* now = dynamic_cast<Control*>(shown.get());
            if (alive.expired() || !now) {
                return;
            }
            const std::u16string& units = LineControl<Control>::units(*now);
            // Undo acts only while `newText` still stands at `newRange`; after edits that moved or
            // altered it, nothing happens. The location is tested first because compare throws
            // when it lies past the end.
            if (newRange.location > units.size() ||
                units.compare(newRange.location, newRange.length, newText) != 0) {
                return;
            }
            setLine(*now, units, newRange, newText, oldRange, oldText);
        });
        undo->setActionName("SnipPad");
        // Keeps setText from registering a second step beside the one above. It must be paired
        // with the enable call below.
        undo->disableUndoRegistration();
    }
    // The control tells its delegate of the new text, as typing would.
    control.setText(text::u8(text));
    // Tested again because setText runs delegate code that may release the control; the undo
    // manager is then left alone.
    if (undo && !weakControl.expired()) {
        undo->enableUndoRegistration();
    }
}

}  // namespace snx

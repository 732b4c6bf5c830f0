// Private to the proxy: one typed change as the steps shared by text views, text fields and
// search bars see it, with what differs between the controls given as calls; and the pause of
// undo registration that spans the proxy's own work on a change.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kits/snippets/SNXDelegateController.h"
#include "platform/ui/UndoManager.h"

namespace snx {

struct SNXDelegateController::Change {
    pf::Range range;       // the change's range in the control's text (UTF-16)
    std::u16string typed;  // what replaces it
    // The control's text before the change (not copied: most keystrokes never need it).
    const std::u16string* text = nullptr;
    // A field or search bar cleared the key log for this change: it counts as typed input.
    bool cleared = false;
    // Whether the next delegate answers for this control.
    bool hasNext = false;
    // Sets the working text before the next delegate is asked about the replacement.
    std::function<void(const std::u16string& working)> setWorking;
    // Asks the next delegate about replacing `range` of the working text by `expansion`.
    std::function<bool(pf::Range range, const std::string& expansion)> askNext;
    // The next delegate refused: the working text, with the typed text, stays.
    std::function<void()> refused;
    // The replacement through the control's setter (steps of scrolling around it).
    std::function<void(std::u16string working, pf::Range oldRange, const std::u16string& oldText,
                       pf::Range newRange, const std::u16string& newText)>
        replace;
    // Text views: the caret at `caret`, and the character at `scrollTo` (when not negative)
    // scrolled into view.
    std::function<void(size_t caret, long scrollTo)> place;
};

// Undo registration off for the proxy's own work on a change; on again at every exit.
class UndoRegistrationPause {
  public:
    explicit UndoRegistrationPause(pf::ui::UndoManager* undo) : undo_(undo) {
        if (undo_) {
            undo_->disableUndoRegistration();
        }
    }
    ~UndoRegistrationPause() { end(); }
    UndoRegistrationPause(const UndoRegistrationPause&) = delete;
    UndoRegistrationPause& operator=(const UndoRegistrationPause&) = delete;
    void end() {
        if (undo_) {
            undo_->enableUndoRegistration();
            undo_ = nullptr;
        }
    }
    // On for the length of `work` (the setter registers the step).
    template <class Work>
    void resumeFor(Work&& work) {
        if (undo_) {
            undo_->enableUndoRegistration();
        }
        work();
        if (undo_) {
            undo_->disableUndoRegistration();
        }
    }

  private:
    pf::ui::UndoManager* undo_;
};

}  // namespace snx

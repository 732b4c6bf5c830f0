// The sheets and questions the editor puts up, tied to the entry they ask about: when the
// editor takes another entry (a link handed in, the tablet's list) or leaves its stack, they go
// without acting, and an answer that still comes is not applied to the entry shown now.
#include <algorithm>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "screens/entry/EntryEditController.h"

void EntryEditController::askAboutShownEntry(
    const std::shared_ptr<pf::ui::AlertPresentation>& question) {
    std::erase_if(questions_, [](const OpenQuestion& open) { return open.shown.expired(); });
    questions_.push_back({question, entryFile_ ? entryFile_->uuid() : std::string()});
}

bool EntryEditController::asksAboutShownEntry(const pf::ui::AlertPresentation& question) const {
    auto found = std::find_if(questions_.begin(), questions_.end(), [&](const OpenQuestion& open) {
        return open.shown.lock().get() == &question;
    });
    if (found == questions_.end()) {
        return false;  // put up for an entry left since, or not by this editor
    }
    return entryFile_ && found->uuid == entryFile_->uuid();
}

void EntryEditController::closeQuestions() {
    std::vector<OpenQuestion> open;
    open.swap(questions_);
    for (const OpenQuestion& question : open) {
        if (auto shown = question.shown.lock()) {
            shown->dismissWithClickedButtonIndex(-1, false);
        }
    }
    currentActionSheet.reset();
    // A picker's answer would set the new entry's place: it stops being heard, and goes when
    // nothing was put up over it since.
    for (auto& observer : pickerObservers_) {
        observer->remove();
    }
    pickerObservers_.clear();
    auto picker = picker_.lock();
    if (picker && !picker->presentedViewController()) {
        dismissPicker(false);
    } else {
        picker_.reset();
        pickerPresentedFrom_.reset();
    }
}

void EntryEditController::willMoveToParentViewController(pf::ui::ViewController* parent) {
    if (!parent) {
        closeQuestions();  // taken off the stack: its sheets would outlive it on screen
        letWaitersForKeepGo();
    }
}

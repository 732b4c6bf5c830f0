// Entries that links hand in wait for the person: the URLs after one wait their turn until the
// person has acted on it (Done, Back, going on to another entry), and closing the window asks
// before any of them is dropped or kept.
#include <utility>

#include "VLCore/Foundation/URLParse.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"

namespace {

bool holdsText(const VLJournalEntryFile& file) {
    return !pf::UTF16::trimWhitespaceAndNewlines(file.string()).empty();
}

// The handed-in entry `editor` is still taking in, or null.
std::shared_ptr<VLJournalEntryFile> handedInBeingTaken(const ShellEntryEditor& editor,
                                                       const std::string& handedIn) {
    std::shared_ptr<VLJournalEntryFile> file = editor.entryBeingTaken();
    if (!file || handedIn.empty() || file->uuid() != handedIn || file->lastSaveJournalFile() ||
        !holdsText(*file)) {
        return nullptr;
    }
    return file;
}

// The URL line, held while an editor keeps the person's entry before a route, goes on once the
// editor has kept it (a save that failed holds it until a later one works, or the entry or the
// editor goes); should its question go without an answer, once nothing can tell any more.
struct KeepBeforeRoute {
    bool kept = false;
    std::function<void()> release;  // set while the line is held

    KeepBeforeRoute() = default;
    KeepBeforeRoute(const KeepBeforeRoute&) = delete;
    KeepBeforeRoute& operator=(const KeepBeforeRoute&) = delete;
    ~KeepBeforeRoute() {
        if (release) {
            pf::DispatchQueue::main()->async(std::move(release));
        }
    }
    void done() {
        kept = true;
        if (std::function<void()> go = std::exchange(release, nullptr)) {
            go();
        }
    }
};

}  // namespace

std::vector<ShellEntryEditor*> VorlinAppDelegate::shownEditors() const {
    std::vector<ShellEntryEditor*> editors;
    if (pf::ui::Device::isPad()) {
        std::vector<std::shared_ptr<pf::ui::ViewController>> panes;
        if (splitViewController_) {
            panes = splitViewController_->viewControllers();
        }
        if (panes.size() >= 2 && panes[1]) {
            if (auto* pane = dynamic_cast<ShellDetailPane*>(panes[1].get())) {
                if (ShellEntryEditor* editor = pane->shownEditor()) {
                    editors.push_back(editor);
                }
            }
        }
        return editors;
    }
    if (!navigationController_) {
        return editors;
    }
    for (const std::shared_ptr<pf::ui::ViewController>& controller :
         navigationController_->viewControllers()) {
        if (controller && screens_.isEntryEditor(*controller)) {
            if (auto* editor = dynamic_cast<ShellEntryEditor*>(controller.get())) {
                editors.push_back(editor);
            }
        }
    }
    return editors;
}

bool VorlinAppDelegate::handedInEntryWaits() const {
    if (handedInEntry_.empty()) {
        return false;
    }
    for (ShellEntryEditor* editor : shownEditors()) {
        // Shown, or still on its way in while a question about the entry left is up.
        if (editor->unwrittenEntryUuid() == handedInEntry_ ||
            handedInBeingTaken(*editor, handedInEntry_)) {
            return true;
        }
    }
    return false;
}

void VorlinAppDelegate::resumeHandedInURLs() {
    // Later, not inside the save or the screen change that asked: the entry left is written
    // and off the screen before the next URL fills the editor.
    if (resumeScheduled_) {
        return;
    }
    resumeScheduled_ = true;
    std::weak_ptr<const void> alive = livenessToken();
    pf::DispatchQueue::main()->async([this, alive] {
        if (alive.expired()) {
            return;
        }
        resumeScheduled_ = false;
        if (!handedInEntryWaits()) {
            handedInEntry_.clear();
        }
        urlQueue_.resume();
    });
}

std::shared_ptr<VLJournalEntryFile> VorlinAppDelegate::postedEntry(const pf::URL& url,
                                                                   pf::Date arrived) {
    if (url.host() != "post") {
        return nullptr;
    }
    std::map<std::string, std::string> parameters = parseURLParameters(url);
    auto text = parameters.find("entry");
    if (text == parameters.end() || pf::UTF16::trimWhitespaceAndNewlines(text->second).empty()) {
        return nullptr;  // an empty entry holds nothing to keep
    }
    std::shared_ptr<VLJournalEntryFile> file = VLJournalEntryFile::emptyJournalEntry();
    file->setCreationDate(arrived);
    file->setString(text->second);
    return file;
}

size_t VorlinAppDelegate::unkeptHandedInEntries() const {
    size_t count = 0;
    for (ShellEntryEditor* editor : shownEditors()) {
        if (!editor->unwrittenEntryUuid().empty() && editor->awaitsUserAction()) {
            ++count;
        }
        if (handedInBeingTaken(*editor, handedInEntry_)) {
            ++count;
        }
    }
    for (const URLQueue::Item& item : urlQueue_.waiting()) {
        std::optional<pf::URL> url = pf::URL::parse(item.url);
        if (url && !isDropboxAnswer(*url) && postedEntry(*url, item.arrived)) {
            ++count;
        }
    }
    return count;
}

bool VorlinAppDelegate::journalLocked() const {
    return passcodeHoldsURLs_ && SettingsManager().isPasscodeRequired();
}

bool VorlinAppDelegate::shouldCloseWindow() {
    if (closeAlert_.lock()) {
        // A question asked before the passcode fell due is asked again behind the lock, where
        // it can be seen and answered; one that still counts what waits stays up.
        refreshCloseQuestion();
        if (closeAlert_.lock()) {
            return false;
        }
    }
    discardEditorsOnClose_ = false;
    if (askAboutUnsavedEditors()) {
        return false;
    }
    const size_t count = unkeptHandedInEntries();
    if (count == 0) {
        return true;
    }
    askBeforeClosing(count, journalLocked());
    return false;
}

void VorlinAppDelegate::askBeforeClosing(size_t count, bool locked) {
    const bool one = count == 1;
    std::string message =
        one ? "An entry that another program sent is not saved yet."
            : std::to_string(count) + " entries that other programs sent are not saved yet.";
    std::vector<std::string> answers;
    if (locked) {
        // Whoever sits at the locked window may drop them, never add them to the journal.
        message += one ? " The journal is locked: cancel and unlock it to keep the entry, or "
                         "discard it and close."
                       : " The journal is locked: cancel and unlock it to keep the entries, or "
                         "discard them and close.";
        answers = {kDiscardAndClose};
    } else {
        message += one ? " Save it before closing, or discard it?"
                       : " Save them before closing, or discard them?";
        answers = {kSaveAndClose, kDiscardAndClose};
    }
    showCloseQuestion(one ? "Unsaved Entry" : "Unsaved Entries", message, std::move(answers), count,
                      locked);
}

void VorlinAppDelegate::showCloseQuestion(const std::string& title, const std::string& message,
                                          std::vector<std::string> answers, size_t count,
                                          bool locked) {
    auto alert =
        std::make_shared<pf::ui::AlertView>(title, message, this, "Cancel", std::move(answers));
    closeAlert_ = alert;
    closeAskedCount_ = count;
    closeAskedLocked_ = locked;
    alert->show();
}

void VorlinAppDelegate::askAfterFailedSave(size_t unsaved, const pf::Error& error) {
    const std::string message =
        unsavedSentence(unsaved, error) +
        (unsaved == 1 ? " It is still here: cancel to go back to it, save it again, or discard it "
                        "and close."
                      : " They are still here: cancel to go back to them, save them again, or "
                        "discard them and close.");
    // Asked once for this answer: trying again is the person's choice, never a loop of ours.
    showCloseQuestion(unsaved == 1 ? "Unsaved Entry" : "Unsaved Entries", message,
                      {kSaveAndClose, kDiscardAndClose}, unkeptHandedInEntries(), journalLocked());
}

bool VorlinAppDelegate::saveBeforeClosing() {
    size_t unsaved = 0;
    pf::Error firstFailure;
    auto failed = [&](const pf::Error& error, const char* what) {
        pf::log("Shell: %s was not saved on closing: %s", what, error.debugDescription().c_str());
        if (unsaved++ == 0) {
            firstFailure = error;
        }
    };
    auto write = [this](VLJournalEntryFile& file, pf::Error* error) {
        if (!journalIndex_) {
            *error = pf::Error("VLJournalIndex", 1, "The entry could not be saved",
                               "The journal is not open.");
            return false;
        }
        return journalIndex_->saveEntryFile(file, error);
    };
    std::set<std::string> failedEditors;
    std::vector<std::shared_ptr<VLJournalEntryFile>> taken;
    for (ShellEntryEditor* editor : shownEditors()) {
        // The entries shown are the person's now: the editors write them as they write any
        // entry of theirs, and one that cannot be written stays in its editor.
        const std::string shown = editor->unwrittenEntryUuid();
        if (!shown.empty() && (editor->awaitsUserAction() || closeSaveFailed_.count(shown))) {
            editor->noteUserAction();
            if (pf::Error error; !editor->writeHeldEntry(&error)) {
                failed(error, "an editor's linked entry");
                failedEditors.insert(shown);
            }
        }
        if (std::shared_ptr<VLJournalEntryFile> file =
                handedInBeingTaken(*editor, handedInEntry_)) {
            taken.push_back(std::move(file));
        }
    }
    // Those not shown yet are written as the editor writes a new entry, dated when their links
    // came; one that cannot be is still the editor's to take in.
    for (const std::shared_ptr<VLJournalEntryFile>& file : taken) {
        if (pf::Error error; !write(*file, &error)) {
            failed(error, "a linked entry being opened");
        }
    }
    std::deque<URLQueue::Item> kept;
    for (URLQueue::Item& item : urlQueue_.takeAll()) {
        std::optional<pf::URL> url = pf::URL::parse(item.url);
        std::shared_ptr<VLJournalEntryFile> file =
            url && !isDropboxAnswer(*url) ? postedEntry(*url, item.arrived) : nullptr;
        pf::Error error;
        if (file && write(*file, &error)) {
            continue;
        }
        if (file) {
            failed(error, "a linked entry in line");
        }
        kept.push_back(std::move(item));
    }
    closeSaveFailed_ = std::move(failedEditors);
    if (unsaved == 0) {
        return true;
    }
    // The window stays: what was not written waits in line as before, in its order, with the
    // links that are no entries.
    for (auto item = kept.rbegin(); item != kept.rend(); ++item) {
        urlQueue_.putBack(std::move(*item));
    }
    askAfterFailedSave(unsaved, firstFailure);
    return false;
}

void VorlinAppDelegate::refreshCloseQuestion() {
    std::shared_ptr<pf::ui::AlertView> shown = closeAlert_.lock();
    if (!shown) {
        return;
    }
    const size_t count = unkeptHandedInEntries();
    const bool locked = journalLocked();
    if (count == closeAskedCount_ && locked == closeAskedLocked_) {
        return;
    }
    // The question on screen goes unanswered; the new one counts what waits now.
    shown->delegate = nullptr;
    closeAlert_.reset();
    shown->dismissWithClickedButtonIndex(-1, false);
    if (count > 0) {
        askBeforeClosing(count, locked);
    }
}

void VorlinAppDelegate::answerCloseAlert(const std::string& title) {
    if (title != kSaveAndClose && title != kDiscardAndClose) {
        return;
    }
    const size_t count = unkeptHandedInEntries();
    const bool locked = journalLocked();
    if (count > 0 && (count != closeAskedCount_ || locked != closeAskedLocked_)) {
        // What waits now is not what the answer was about (the passcode fell due, or a link
        // came): asked again rather than keeping or dropping what was not counted.
        askBeforeClosing(count, locked);
        return;
    }
    const bool save = title == kSaveAndClose && !locked;
    if (save) {
        if (!saveBeforeClosing()) {
            return;  // told, and asked again
        }
    } else {
        pf::log("Shell: the linked entries waiting are discarded on closing, with %zu links",
                urlQueue_.takeAll().size());
    }
    closeSaveFailed_.clear();
    handedInEntry_.clear();
    // Saved, only an entry discarded before this question goes unwritten.
    closeWindowWithEditors(!save || discardEditorsOnClose_);
}

bool VorlinAppDelegate::keepEditedEntriesBeforeRoute(const pf::URL& url, pf::Date arrived) {
    // The tablet's pane keeps its editor through other routes; an entry a link hands in is
    // loaded into it, and a load that cannot keep the entry shown would drop the link's.
    if (pf::ui::Device::isPad() && url.host() != "post" && url.host() != "edit") {
        return false;
    }
    for (ShellEntryEditor* editor : shownEditors()) {
        auto wait = std::make_shared<KeepBeforeRoute>();
        editor->keepShownEntry([wait] { wait->done(); });
        if (wait->kept) {
            continue;
        }
        // Asked about: the URL runs again, from the head of the line, once that is answered.
        urlQueue_.putBack({url.absoluteString(), arrived});
        urlQueue_.hold();
        std::weak_ptr<const void> alive = livenessToken();
        wait->release = [this, alive] {
            if (!alive.expired()) {
                urlQueue_.release();
            }
        };
        return true;
    }
    return false;
}

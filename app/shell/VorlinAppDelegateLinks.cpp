// Entries that links hand in wait for the person: the URLs after one wait their turn until the
// person has acted on it (Done, Back, going on to another entry), and closing the window asks
// before any of them is dropped or kept.
#include "VLCore/Foundation/URLParse.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"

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
        if (editor->unwrittenEntryUuid() == handedInEntry_) {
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

std::shared_ptr<VLJournalEntryFile> VorlinAppDelegate::postedEntry(const pf::URL& url) {
    if (url.host() != "post") {
        return nullptr;
    }
    std::map<std::string, std::string> parameters = parseURLParameters(url);
    auto text = parameters.find("entry");
    if (text == parameters.end() || pf::UTF16::trimWhitespaceAndNewlines(text->second).empty()) {
        return nullptr;  // an empty entry holds nothing to keep
    }
    std::shared_ptr<VLJournalEntryFile> file = VLJournalEntryFile::emptyJournalEntry();
    file->setString(text->second);
    return file;
}

size_t VorlinAppDelegate::unkeptHandedInEntries() const {
    size_t count = 0;
    for (ShellEntryEditor* editor : shownEditors()) {
        if (!editor->unwrittenEntryUuid().empty() && editor->awaitsUserAction()) {
            ++count;
        }
    }
    for (const std::string& text : urlQueue_.waiting()) {
        std::optional<pf::URL> url = pf::URL::parse(text);
        if (url && !isDropboxAnswer(*url) && postedEntry(*url)) {
            ++count;
        }
    }
    return count;
}

bool VorlinAppDelegate::shouldCloseWindow() {
    if (closeAlert_.lock()) {
        return false;  // still asking
    }
    const size_t count = unkeptHandedInEntries();
    if (count == 0) {
        return true;
    }
    const std::string message =
        count == 1 ? "An entry that another program sent is not saved yet. Save it before "
                     "closing, or discard it?"
                   : std::to_string(count) +
                         " entries that other programs sent are not saved yet. Save them "
                         "before closing, or discard them?";
    auto alert = std::make_shared<pf::ui::AlertView>(
        count == 1 ? "Unsaved Entry" : "Unsaved Entries", message, this, "Cancel",
        std::vector<std::string>{kSaveAndClose, kDiscardAndClose});
    closeAlert_ = alert;
    alert->show();
    return false;
}

void VorlinAppDelegate::answerCloseAlert(const std::string& title) {
    if (title != kSaveAndClose && title != kDiscardAndClose) {
        return;
    }
    std::deque<std::string> waiting = urlQueue_.takeAll();
    if (title == kSaveAndClose) {
        // The entries shown are the person's now: the editors write them as the window closes,
        // as they do any entry of theirs.
        for (ShellEntryEditor* editor : shownEditors()) {
            if (!editor->unwrittenEntryUuid().empty()) {
                editor->noteUserAction();
            }
        }
        // Those still in line are written as the editor writes a new entry.
        for (const std::string& text : waiting) {
            std::optional<pf::URL> url = pf::URL::parse(text);
            std::shared_ptr<VLJournalEntryFile> file =
                url && !isDropboxAnswer(*url) ? postedEntry(*url) : nullptr;
            if (!file || !journalIndex_) {
                continue;
            }
            pf::Error error;
            if (!journalIndex_->saveEntryFile(*file, &error)) {
                pf::log("Shell: a linked entry was not saved on closing: %s",
                        error.debugDescription().c_str());
            }
        }
    } else {
        pf::log("Shell: the linked entries waiting are discarded on closing, with %zu links",
                waiting.size());
    }
    handedInEntry_.clear();
    pf::ui::Application::shared().closeWindow();
}

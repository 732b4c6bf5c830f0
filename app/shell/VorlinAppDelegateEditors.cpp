// What the editors on screen hold when the journal's data model goes (a move, the end of the
// run): written first, as their periodic save writes it, so that no screen that is replaced or
// closed takes the person's typing with it.
#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/shell/VorlinAppDelegate.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

bool VorlinAppDelegate::writeShownEditors(pf::Error* error) {
    bool written = true;
    for (ShellEntryEditor* editor : shownEditors()) {
        pf::Error failed;
        if (editor->writeHeldEntry(&failed)) {
            continue;
        }
        pf::log("Shell: an editor's entry was not written: %s", failed.debugDescription().c_str());
        if (written && error) {
            *error = failed;
        }
        written = false;
    }
    return written;
}

bool VorlinAppDelegate::askAboutUnsavedEditors() {
    if (unsavedAlert_.lock()) {
        return true;
    }
    pf::Error unwritten;
    if (writeShownEditors(&unwritten)) {
        return false;
    }
    const std::string message =
        unsavedSentence(1, unwritten) + " Close without saving it, or cancel and go back to it?";
    auto alert = std::make_shared<pf::ui::AlertView>("Unsaved Entry", message, this, "Cancel",
                                                     std::vector<std::string>{kDiscardAndClose});
    unsavedAlert_ = alert;
    alert->show();
    return true;
}

void VorlinAppDelegate::closeWithoutUnsavedEditors() {
    pf::log("Shell: closing without the entry that could not be saved");
    discardEditorsOnClose_ = true;
    // Links that wait are asked about as on any close; the editors are not asked again.
    if (const size_t count = unkeptHandedInEntries(); count > 0) {
        askBeforeClosing(count, journalLocked());
        return;
    }
    closeWindowWithEditors(true);
}

void VorlinAppDelegate::closeWindowWithEditors(bool discard) {
    discardEditorsOnClose_ = false;
    if (discard) {
        // The close and the tear-down write what the editors hold: the space that was missing
        // may be back by then, and the text on disk would be replaced by what was discarded.
        for (ShellEntryEditor* editor : shownEditors()) {
            editor->discardHeldEntry();
        }
    }
    pf::ui::Application::shared().closeWindow();
}

std::string VorlinAppDelegate::unsavedSentence(size_t count, const pf::Error& error) {
    // The reason alone: a file error's description names the file by its identifier.
    std::string reason =
        error.failureReason.empty() ? error.localizedDescription : error.failureReason;
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    std::string sentence = count == 1 ? "This entry could not be saved"
                                      : std::to_string(count) + " entries could not be saved";
    return sentence + (reason.empty() ? "." : ": " + reason + ".");
}

std::string VorlinAppDelegate::paneEditorEntry() const {
    if (!pf::ui::Device::isPad()) {
        return {};
    }
    std::vector<ShellEntryEditor*> editors = shownEditors();
    return editors.empty() ? std::string() : editors.front()->writtenEntryUuid();
}

std::shared_ptr<VLJournalEntryFile> VorlinAppDelegate::waitingEditorEntry() const {
    for (ShellEntryEditor* editor : shownEditors()) {
        if (std::shared_ptr<VLJournalEntryFile> file = editor->waitingEntry()) {
            return file;
        }
    }
    return nullptr;
}

std::shared_ptr<VLEntry> VorlinAppDelegate::rowForMovedEntry(const std::string& uuid) {
    if (uuid.empty() || !journalIndex_) {
        return nullptr;
    }
    if (std::shared_ptr<VLEntry> row = journalIndex_->entryWithUuid(uuid)) {
        return row;
    }
    // Written just before the move: its row never reached the store, and the refresh of the
    // package at its new place may not have come to it yet.
    std::shared_ptr<VLIndexedEntryFile> file = journalIndex_->fileForUuid(uuid);
    if (!file) {
        return nullptr;
    }
    std::shared_ptr<pf::ManagedObjectContext> main = journalIndex_->managedObjectContext();
    std::shared_ptr<VLEntry> row;
    main->performAndWait([&] { row = journalIndex_->refreshWithEntryFile(*file, main); });
    return row;
}

// Writing the edited entry: the one save operation and its callers, hashtags into tags, the
// delete sheet, the empty-entry sheet, leaving the editor and the hand-offs.
#include <algorithm>
#include <set>
#include <utility>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/StringHashtags.h"
#include "VLCore/Model/VLEntryFileUpdate.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/ShellScreens.h"
#include "app/shell/SoundsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/LocationManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "screens/entry/CaseInsensitiveStrings.h"
#include "screens/entry/EntryEditController.h"
#include "screens/entry/EntryEditPlace.h"
#include "screens/entry/EntryEditSeams.h"
#include "widgets/BlockButtonItem.h"

using pf::ui::Device;

namespace {

pf::Error closedJournalError() {
    pf::Error error;
    error.domain = "VLJournalIndex";
    error.code = 1;
    error.localizedDescription = "The entry could not be saved";
    error.failureReason = "The journal is not open.";
    return error;
}

std::string lower(const std::string& text) {
    return pf::UTF16::lowercase(text);
}

// `names` in the order their hashtags first stand in `text`; names not found there last.
std::vector<std::string> inTextOrder(const std::set<std::string>& names, const std::string& text) {
    std::vector<std::string> ordered;
    std::set<std::string> left = names;
    for (const pf::Range& range : hashtagRanges(text)) {
        auto bytes = pf::UTF16::byteRange(text, range);
        if (!bytes) {
            continue;
        }
        const std::string tag = lower(text.substr(bytes->location, bytes->length));
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (lower(*it) == tag) {
                ordered.push_back(*it);
                left.erase(it);
                break;
            }
        }
    }
    ordered.insert(ordered.end(), left.begin(), left.end());
    return ordered;
}

// The names not among `tags` yet, ignoring case, join them at the end; true when any did.
bool addMissingTags(std::vector<std::string>& tags, const std::vector<std::string>& names) {
    const size_t before = tags.size();
    for (const std::string& name : names) {
        if (!indexOfCaseInsensitiveString(tags, name)) {
            tags.push_back(name);
        }
    }
    return tags.size() != before;
}

}  // namespace

bool EntryEditController::isBlankEntry(bool countLocation) const {
    syncEntryText();
    if (!entryFile_) {
        return false;
    }
    if (!entryFile_->allAttachments().empty()) {
        return false;
    }
    if (countLocation && entryFile_->location()) {
        return false;
    }
    return pf::UTF16::trimWhitespaceAndNewlines(entryFile_->string()).empty();
}

bool EntryEditController::isUntouchedNewEntry() const {
    // No text and no photo first: a place counts below only when the person chose it.
    if (!isBlankEntry(false) || entryFile_->lastSaveJournalFile()) {
        return false;
    }
    if (entryFile_->isStarred() ||
        !entryFile_->tags().value_or(std::vector<std::string>{}).empty()) {
        return false;
    }
    return entryFile_->creationDate() == loadedDate_ && !(placeChosen_ && entryFile_->location()) &&
           !(weatherAsked_ && entryFile_->weather());
}

void EntryEditController::dropUntouchedNewEntry() {
    if (!entryFile_ || entryHasBeenDeleted_) {
        return;
    }
    commitTypedTag();
    if (!isUntouchedNewEntry()) {
        return;
    }
    // As a deleted entry: a place or weather still coming finds nothing to write into.
    markEntryGone();
}

void EntryEditController::markEntryGone() {
    entryHasBeenDeleted_ = true;
    unwrittenTyping_ = false;
    letWaitersForKeepGo();
}

bool EntryEditController::writeEntryFile(pf::Error* error) {
    auto index = journalIndex();
    if (!index) {
        if (error) {
            *error = closedJournalError();
        }
        return false;
    }
    // The index tells its observers of this very write, maybe before it returns: the file
    // stays ours, and no outside change is taken from it.
    syncEntryText();
    EntryFilePtr file = entryFile_;
    writing_ = true;
    bool saved = false;
    VLAttachmentErrors attachmentErrors;
    if (!file->lastSaveJournalFile()) {
        // Never written: no other writer can have it yet.
        saved = index->saveEntryFile(*file, error, &attachmentErrors);
    } else {
        // Another writer's change may have landed since the editor last heard: only what was
        // changed here goes onto the entry as it is now.
        const EntryEditBaseline baseline = baseline_;
        VLEntryUpdate update = updateEntryFile(
            *index, file->uuid(),
            [&](VLJournalEntryFile& current) { baseline.carryChanges(*file, current); }, error,
            &attachmentErrors);
        if (update.gone) {
            writing_ = false;
            pf::log("Editor: entry %s was deleted elsewhere; nothing is written",
                    file->uuid().c_str());
            markEntryGone();
            return true;
        }
        saved = update.file != nullptr;
        if (saved) {
            file = update.file;
            entryFile_ = file;
            showFileText();
            if (isViewLoaded() && !entryFileNeedsToBeRendered_) {
                updateEditModeDisplay(false);
            }
        }
    }
    writing_ = false;
    if (!saved) {
        return false;
    }
    keptByFinalSave_ = false;  // a final save that wrote this sets it again
    unwrittenTyping_ = false;
    setBaseline(*file);
    lastKnownModification_ =
        VLJournalEntryFile::entryPropertiesLastModified(file->uuid(), file->lastSaveJournalFile());
    if (auto photo = attachmentErrors.find(VLEntryFileTypePhoto); photo != attachmentErrors.end()) {
        // The text is on disk, the photo is not: it stays in the editor, marked changed, for
        // the next save, and the save has failed as far as the person is concerned.
        pf::log("Editor: the photo of entry %s was not written: %s", file->uuid().c_str(),
                photo->second.debugDescription().c_str());
        if (error) {
            const pf::Error& cause = photo->second;
            *error = pf::Error("VLJournalIndex", 2, "The photo could not be saved",
                               "Its photo was not written (" +
                                   (cause.failureReason.empty() ? cause.localizedDescription
                                                                : cause.failureReason) +
                                   ").",
                               std::make_shared<pf::Error>(cause));
        }
        return false;
    }
    autoSaveFailureTold_ = false;
    forgetUntoldSaveFailure();
    letWaitersForKeepGo();
    return true;
}

void EntryEditController::saveEntryWithDeleteCheck(bool deleteCheck, bool isFinalSave,
                                                   SaveHandler handler) {
    auto finish = [&handler](const pf::Error* error) {
        if (handler) {
            handler(error);
        }
    };
    if (isFinalSave) {
        closeTagStripForFinalSave();
    }
    if (!entryFile_ || entryHasBeenDeleted_) {
        finish(nullptr);
        return;
    }
    if (awaitsUserAction()) {
        // Handed in with its text and left alone: not the user's entry yet, so nothing is
        // written, whether it is being left or kept.
        finish(nullptr);
        return;
    }
    if (deleteCheck && isBlankEntry(true)) {
        pf::Error error;
        bool failed = false;
        if (entryFile_->lastSaveJournalFile()) {
            auto index = journalIndex();
            if (!index) {
                error = closedJournalError();
                failed = true;
            } else if (deleteOwnEntry(*index, nullptr, &error)) {
                markEntryGone();
            } else {
                failed = true;
            }
        } else {
            markEntryGone();
        }
        finish(failed ? &error : nullptr);
        return;
    }
    // A final save that fails leaves the entry new: its first save that works still gives it
    // what a new entry gets.
    const bool firstFinalSave = isNewEntry_ && isFinalSave;
    if (firstFinalSave) {
        isNewEntry_ = false;
        if (SettingsManager::shouldAutoGeoTag() && !entryFile_->location()) {
            LocationManager::sharedManager().stop();
            pf::Value place = LocationManager::getLocationDictionary();
            // Only a fix with a position is a place; a search that found none adds nothing.
            if (const auto* dictionary = place.dictionary();
                dictionary && entryplace::coordinateOf(*dictionary)) {
                locationChanged(*dictionary);
            }
        }
    }
    if (isFinalSave && SettingsManager::shouldConvertHashtags() &&
        textChangedSinceLastHashtagConversion_) {
        textChangedSinceLastHashtagConversion_ = false;
        // The alert holds the save: the entry it asks about is the one written after it.
        std::weak_ptr<const void> alive = livenessToken();
        EntryFilePtr file = entryFile_;
        convertHashtagsWithCompletionHandler([this, alive, file, handler, firstFinalSave] {
            if (alive.expired()) {
                return;
            }
            // The editor may hold a fresher copy of the same entry by now (another writer's
            // change taken in): that copy is the one written.
            const bool current = entryFile_ && file->uuid() == entryFile_->uuid();
            pf::Error error;
            bool saved = true;
            if (current && entryHasBeenDeleted_) {
                // Deleted meanwhile: nothing is written.
            } else if (current) {
                saved = writeEntryFile(&error);
                keptByFinalSave_ = saved;
                if (!saved && firstFinalSave) {
                    isNewEntry_ = true;
                }
            }
            // Otherwise the editor has moved on, writing this entry as it left: the answer
            // has written its tags itself.
            // Whoever asked hears the end of the save, also when the editor has moved on to
            // another entry since.
            if (handler) {
                handler(saved ? nullptr : &error);
            }
        });
        return;
    }
    pf::Error error;
    const bool saved = writeEntryFile(&error);
    if (isFinalSave) {
        keptByFinalSave_ = saved;
    }
    if (!saved && firstFinalSave) {
        isNewEntry_ = true;
    }
    finish(saved ? nullptr : &error);
}

void EntryEditController::autoSave() {
    std::weak_ptr<const void> alive = livenessToken();
    saveEntryWithDeleteCheck(false, false, [this, alive](const pf::Error* error) {
        if (!error || alive.expired() || autoSaveFailureTold_) {
            return;
        }
        // What is typed stays in the editor; the person hears that it is not on disk, and why
        // (an entry too large to save must be shortened), once rather than at every 75 changes,
        // and never in the middle of typing: an alert then would take the keys that follow.
        pf::log("Editor: the periodic save of entry %s failed: %s",
                entryFile_ ? entryFile_->uuid().c_str() : "", error->debugDescription().c_str());
        untoldSaveFailure_ = *error;
        waitForTypingPause();
    });
}

void EntryEditController::waitForTypingPause() {
    if (typingPauseTimer_) {
        typingPauseTimer_->cancel();
        typingPauseTimer_.reset();
    }
    if (!untoldSaveFailure_) {
        return;
    }
    std::weak_ptr<const void> alive = livenessToken();
    typingPauseTimer_ = pf::DispatchQueue::main()->after(kTypingPause, [this, alive] {
        if (!alive.expired()) {
            typingPauseTimer_.reset();
            tellUntoldSaveFailure();
        }
    });
}

void EntryEditController::forgetUntoldSaveFailure() {
    untoldSaveFailure_.reset();
    if (typingPauseTimer_) {
        typingPauseTimer_->cancel();
        typingPauseTimer_.reset();
    }
}

void EntryEditController::tellUntoldSaveFailure() {
    if (!untoldSaveFailure_ || autoSaveFailureTold_ || entryHasBeenDeleted_) {
        untoldSaveFailure_.reset();
        return;
    }
    if (!isShown()) {
        return;  // told at the next pause once it shows, or by Done or Back
    }
    const pf::Error told = *untoldSaveFailure_;  // telling it forgets it
    displayError(told);
}

void EntryEditController::convertHashtagsWithCompletionHandler(std::function<void()> completion) {
    syncEntryText();
    auto index = journalIndex();
    if (!entryFile_ || !index) {
        if (completion) {
            completion();
        }
        return;
    }
    std::vector<std::string> existing = entryFile_->tags().value_or(std::vector<std::string>{});
    std::set<std::string> found = index->convertHashtagsInText(
        entryFile_->string(), std::set<std::string>(existing.begin(), existing.end()));
    if (found.empty()) {
        if (completion) {
            completion();
        }
        return;
    }
    std::vector<std::string> names = inTextOrder(found, entryFile_->string());
    std::string message = pf::Bundle::main().localizedString("");
    for (size_t i = 0; i < names.size(); ++i) {
        message += (i ? "\n" : "") + names[i];
    }
    auto ignore = BlockButtonItem::itemWithLabel("Ignore");
    ignore->action = completion;
    auto create = BlockButtonItem::itemWithLabel("Create Tags");
    EntryFilePtr file = entryFile_;
    std::weak_ptr<const void> alive = livenessToken();
    create->action = [this, alive, file, names, completion] {
        if (!alive.expired() && entryFile_ && entryFile_->uuid() == file->uuid()) {
            // Into the copy the editor holds now, which may carry another writer's tags; the
            // save after the answer writes them.
            std::vector<std::string> tags = entryFile_->tags().value_or(std::vector<std::string>{});
            addMissingTags(tags, names);
            entryFile_->setTags(tags);
        } else if (auto* app = VorlinAppDelegate::shared(); app && app->journalIndex()) {
            // The editor has moved on (or gone): the copy captured with the question is old,
            // so only the answer's tags go onto the entry as it is now.
            pf::Error error;
            if (!writeAnsweredTags(*app->journalIndex(), file->uuid(), names, &error)) {
                app->displayErrorAlert(error);
            }
        }
        if (completion) {
            completion();
        }
    };
    AlertViewBlocks::initWithTitle(pf::Bundle::main().localizedString("New Hashtags Detected"),
                                   message, ignore, {create})
        ->show();
}

bool EntryEditController::writeAnsweredTags(VLJournalIndex& index, const std::string& uuid,
                                            const std::vector<std::string>& answered,
                                            pf::Error* error) {
    VLEntryUpdate update = updateEntryFile(
        index, uuid,
        [&](VLJournalEntryFile& current) {
            std::vector<std::string> tags = current.tags().value_or(std::vector<std::string>{});
            if (addMissingTags(tags, answered)) {
                current.setTags(std::move(tags));
            }
        },
        error);
    return update.file || update.gone;
}

bool EntryEditController::deleteOwnEntry(VLJournalIndex& index, const std::shared_ptr<VLEntry>& row,
                                         pf::Error* error) {
    EntryFilePtr file = entryFile_;
    auto& block = EntryEditSeams::shared().deleteFileBlock;
    writing_ = true;
    const bool deleted =
        row ? index.deleteEntry(row, error, block) : index.deleteEntryFile(*file, error, block);
    writing_ = false;
    return deleted;
}

// ---- leaving ----

bool EntryEditController::writeHeldEntry(pf::Error* error) {
    if (!entryFile_ || entryHasBeenDeleted_ || entryFileNeedsToBeRendered_) {
        return true;
    }
    // The screen that shows the field may be about to go: what it holds goes with the entry.
    commitTypedTag();
    if (!hasUnwrittenChanges()) {
        return true;
    }
    if (isUntouchedNewEntry()) {
        return true;  // a new entry the person gave nothing leaves nothing behind
    }
    return writeEntryFile(error);
}

void EntryEditController::discardHeldEntry() {
    if (!entryFile_ || entryHasBeenDeleted_) {
        return;
    }
    pf::log("Editor: what entry %s holds is discarded", entryFile_->uuid().c_str());
    // Those waiting for the entry to be kept are not let go: it never is.
    entryHasBeenDeleted_ = true;
    unwrittenTyping_ = false;
    forgetUntoldSaveFailure();
}

void EntryEditController::saveChangesBeforeLeaving() {
    pf::Error error;
    if (!writeHeldEntry(&error)) {
        pf::log("Editor: entry %s was not saved on leaving: %s", entryFile_->uuid().c_str(),
                error.debugDescription().c_str());
    }
}

std::string EntryEditController::writtenEntryUuid() const {
    if (!entryFile_ || entryHasBeenDeleted_ || !entryFile_->lastSaveJournalFile()) {
        return {};
    }
    return entryFile_->uuid();
}

std::shared_ptr<VLJournalEntryFile> EntryEditController::waitingEntry() const {
    if (unwrittenEntryUuid().empty() || !awaitsUserAction() || isUntouchedNewEntry()) {
        return nullptr;
    }
    return getJournalEntryFile();
}

void EntryEditController::popScreen(bool animated) {
    pf::ui::NavigationController* navigation = navigationController();
    if (!navigation || navigation->topViewController() != this) {
        return;  // already gone from the top: nothing of ours to pop
    }
    navigation->popViewController(animated);
}

void EntryEditController::displayError(const pf::Error& error) {
    // Whatever failed is told now: a periodic save's failure waiting for a pause is told with it.
    autoSaveFailureTold_ = true;
    forgetUntoldSaveFailure();
    if (auto* app = VorlinAppDelegate::shared()) {
        app->displayErrorAlert(error);
    }
}

bool EntryEditController::stillShows(const std::string& uuid) const {
    return entryFile_ && entryFile_->uuid() == uuid;
}

void EntryEditController::handleBack() {
    SoundsManager::playBackView();
    syncEntryText();
    if (!entryFile_) {
        popScreen(true);
        return;
    }
    if (!entryFile_->allAttachments().empty() ||
        !pf::UTF16::trimWhitespaceAndNewlines(entryFile_->string()).empty()) {
        // Leaving with content on purpose keeps it.
        noteUserAction();
        std::weak_ptr<const void> alive = livenessToken();
        saveEntryWithDeleteCheck(false, true,
                                 [this, alive, uuid = entryFile_->uuid()](const pf::Error* error) {
                                     if (alive.expired() || !stillShows(uuid)) {
                                         return;
                                     }
                                     if (error) {
                                         displayError(*error);
                                         return;
                                     }
                                     popScreen(true);
                                 });
        return;
    }
    pf::ui::View* back = nullptr;
    if (auto item = navigationItem().leftBarButtonItem()) {
        back = item->customView().get();
    }
    showEmptyEntrySheet(back);
}

void EntryEditController::showEntryDisplay() {
    SoundsManager::playDoneView();
    noteUserAction();
    std::weak_ptr<const void> alive = livenessToken();
    const std::string uuid = entryFile_ ? entryFile_->uuid() : std::string();
    saveEntryWithDeleteCheck(false, true, [this, alive, uuid](const pf::Error* error) {
        if (alive.expired() || (!uuid.empty() && !stillShows(uuid))) {
            return;  // the editor has taken another entry while the save was held open
        }
        if (error) {
            displayError(*error);
            return;
        }
        if (entryHasBeenDeleted_) {
            entryDeletedElsewhere();  // found gone as it was written: nothing to read
            return;
        }
        if (isFullscreen_) {
            closeFullscreen();
        }
        entryField->resignFirstResponder();
        auto index = journalIndex();
        std::shared_ptr<VLEntry> row =
            index && entryFile_ ? index->entryForFile(*entryFile_) : nullptr;
        if (Device::isPad()) {
            if (auto* owner = delegate.get()) {
                owner->displayEntry(row);
            }
            return;
        }
        auto* app = VorlinAppDelegate::shared();
        pf::ui::NavigationController* navigation = navigationController();
        if (!app || !navigation || navigation->topViewController() != this) {
            return;
        }
        auto reader = app->screens().makeEntryReader(backText.value_or("Back"));
        if (!reader) {
            return;
        }
        if (auto* role =
                ShellScreens::role<ShellEntryReader>(reader.get(), "updateControllerWithEntry")) {
            role->updateControllerWithEntry(row);
        }
        auto stack = navigation->viewControllers();
        stack.back() = reader;
        navigation->setViewControllers(std::move(stack), false);
    });
}

void EntryEditController::newEntry() {
    SoundsManager::playNewEntry();
    updateControllerWithEntryFile(nullptr, true, false);
}

bool EntryEditController::finalSaveHasWork() const {
    return hasUnwrittenChanges() || isNewEntry_ ||
           (SettingsManager::shouldConvertHashtags() && textChangedSinceLastHashtagConversion_);
}

void EntryEditController::keepShownEntry(std::function<void()> then) {
    if (entryFile_ && !entryHasBeenDeleted_ && !entryFileNeedsToBeRendered_) {
        commitTypedTag();
    }
    if (!entryFile_ || entryHasBeenDeleted_ || entryFileNeedsToBeRendered_ || awaitsUserAction() ||
        !finalSaveHasWork()) {
        then();  // nothing of the person's to keep, or kept already
        return;
    }
    std::weak_ptr<const void> alive = livenessToken();
    // A blank entry never written stays unwritten; one written before is kept as it is.
    const bool deleteCheck = !entryFile_->lastSaveJournalFile();
    saveEntryWithDeleteCheck(deleteCheck, true,
                             [this, alive, then = std::move(then)](const pf::Error* error) {
                                 if (!error || alive.expired()) {
                                     then();
                                     return;
                                 }
                                 displayError(*error);
                                 // Not kept: whoever waits goes on once a later write keeps
                                 // it, it is deleted, or the editor goes; never now, or the
                                 // link would take the text away.
                                 waitingForKeep_.push_back(then);
                             });
}

void EntryEditController::letWaitersForKeepGo() {
    if (waitingForKeep_.empty()) {
        return;
    }
    // From the main queue, not inside the save or screen change that ended the wait.
    pf::DispatchQueue::main()->async([waiting = std::exchange(waitingForKeep_, {})] {
        for (const std::function<void()>& go : waiting) {
            go();
        }
    });
}

// ---- sheets ----

void EntryEditController::showEmptyEntrySheet(pf::ui::View* sender) {
    if (auto shown = currentActionSheet.lock()) {
        shown->dismissWithClickedButtonIndex(-1, false);
    }
    auto sheet = std::make_shared<pf::ui::ActionSheet>("Entry is empty", this, "", "Delete",
                                                       std::vector<std::string>{"Save"});
    sheet->setTag(kEmptyEntrySheetTag);
    currentActionSheet = sheet;
    askAboutShownEntry(sheet);
    if (sender && sender->superview()) {
        sheet->showFromRect(sender->frame(), *sender->superview(), true);
    } else {
        sheet->showInView(view());
    }
}

void EntryEditController::deleteEntry(pf::ui::View* sender) {
    SoundsManager::playDeleteEntry();
    if (auto shown = currentActionSheet.lock()) {
        shown->dismissWithClickedButtonIndex(-1, false);
    }
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", this, "Cancel", "Delete Entry");
    currentActionSheet = sheet;
    askAboutShownEntry(sheet);
    if (sender && sender->superview()) {
        sheet->showFromRect(sender->frame(), *sender->superview(), true);
    } else {
        sheet->showInView(view());
    }
}

void EntryEditController::didDismissWithButtonIndex(pf::ui::ActionSheet& sheet, long index) {
    if (currentActionSheet.lock().get() == &sheet) {
        currentActionSheet.reset();
    }
    if (index < 0 || !asksAboutShownEntry(sheet)) {
        return;  // dismissed without an answer, or asked about an entry no longer shown
    }
    const std::string title = sheet.buttonTitleAtIndex(index);
    if (sheet.tag() == kEmptyEntrySheetTag) {
        emptyEntrySheetAnswered(index, title);
    } else if (sheet.tag() == kLocationSheetTag) {
        locationSheetAnswered(title);
    } else if (sheet.tag() == kWeatherSheetTag) {
        weatherSheetAnswered(title);
    } else if (sheet.tag() == 0) {
        deleteSheetAnswered(index, title);
    }
}

void EntryEditController::deleteSheetAnswered(long index, const std::string& title) {
    if (index == 0 && title == "Delete Entry") {
        deleteEntryConfirmed();
    }
}

void EntryEditController::emptyEntrySheetAnswered(long, const std::string& title) {
    if (title == "Save") {
        noteUserAction();
        std::weak_ptr<const void> alive = livenessToken();
        const std::string uuid = entryFile_ ? entryFile_->uuid() : std::string();
        saveEntryWithDeleteCheck(false, true, [this, alive, uuid](const pf::Error* error) {
            if (alive.expired() || (!uuid.empty() && !stillShows(uuid))) {
                return;
            }
            if (error) {
                displayError(*error);
                return;
            }
            popScreen(true);
        });
        return;
    }
    if (title != "Delete" || !entryFile_) {
        return;
    }
    if (entryFile_->lastSaveJournalFile() && !entryHasBeenDeleted_) {
        auto index = journalIndex();
        pf::Error error;
        bool deleted = false;
        if (index) {
            deleted = deleteOwnEntry(*index, index->entryForFile(*entryFile_), &error);
        } else {
            error = closedJournalError();
        }
        if (!deleted) {
            // The entry is still there: say so and stay on it.
            displayError(error);
            return;
        }
    }
    markEntryGone();
    popScreen(true);
}

std::shared_ptr<VLEntry> EntryEditController::getAdjEntryFromEntry(
    const std::shared_ptr<VLEntry>& entry, bool nextEntry) const {
    auto index = journalIndex();
    if (!entry || !index) {
        return nullptr;
    }
    return index->entryAdjacentTo(entry, nextEntry);
}

void EntryEditController::deleteEntryConfirmed() {
    auto index = journalIndex();
    std::shared_ptr<VLEntry> row = index && entryFile_ ? index->entryForFile(*entryFile_) : nullptr;
    std::shared_ptr<VLEntry> neighbour;
    if (Device::isPad()) {
        neighbour = getAdjEntryFromEntry(row, true);
        if (!neighbour) {
            neighbour = getAdjEntryFromEntry(row, false);
        }
    }
    if (row) {
        pf::Error error;
        if (!deleteOwnEntry(*index, row, &error)) {
            // Still on disk: the user hears of it and keeps the entry on screen.
            displayError(error);
            return;
        }
    }
    // A never-saved entry goes too: no later save may write it.
    markEntryGone();
    if (Device::isPad()) {
        if (auto* owner = delegate.get()) {
            owner->deletedEntryWithAdjEntry(neighbour);
        }
        return;
    }
    popScreen(true);
}

// ---- hand-offs ----

void EntryEditController::handOff(const char* what, bool honourError, std::function<void()> next) {
    std::weak_ptr<const void> alive = livenessToken();
    saveEntryWithDeleteCheck(false, false,
                             [this, alive, what, honourError, next](const pf::Error* error) {
                                 if (alive.expired()) {
                                     return;
                                 }
                                 if (error && honourError) {
                                     displayError(*error);
                                     return;
                                 }
                                 if (next) {
                                     next();
                                 } else {
                                     pf::log("Editor: no %s in this build", what);
                                 }
                             });
}

void EntryEditController::openDate() {
    if (!entryFile_) {
        return;
    }
    noteUserAction();
    auto& seam = EntryEditSeams::shared().dateEditor;
    // The date editor writes only the date, onto the entry as it is on disk: with the text not
    // written it goes on, unless nothing of the entry is on disk to take the date.
    const bool written = entryFile_->lastSaveJournalFile() != nullptr;
    handOff("date editor", !written, [this, seam] {
        if (seam) {
            seam(*this);
        } else if (auto* app = VorlinAppDelegate::shared()) {
            app->modifyEntryDateForEntryFile(getJournalEntryFile());
        }
    });
}

void EntryEditController::sendEntry() {
    if (!entryFile_) {
        return;
    }
    noteUserAction();
    auto& seam = EntryEditSeams::shared().shareScreen;
    // The share screen reads the entry from disk: unwritten, it would share another text.
    handOff("share screen", true, [this, seam] {
        if (seam) {
            seam(*this);
        } else if (auto* app = VorlinAppDelegate::shared()) {
            app->sendEntryForUUID(entryFile_->uuid());
        }
    });
}

void EntryEditController::showTagSelectionView() {
    if (!entryFile_) {
        return;
    }
    noteUserAction();
    auto& seam = EntryEditSeams::shared().tagSelection;
    handOff("tag selection", true, [this, seam] {
        if (seam) {
            seam(*this);
        } else {
            presentTagSelection();
        }
    });
}

void EntryEditController::showAllWithTag(const std::string& tagName) {
    // Going to another screen through the entry's tag is acting on it: it is written first.
    noteUserAction();
    auto& seam = EntryEditSeams::shared().tagEntries;
    // The list may later rebuild the stack without the editor: nothing unwritten goes under it.
    handOff("tag's entries", true, [this, seam, tagName] {
        if (seam) {
            seam(*this, tagName);
        } else if (auto* app = VorlinAppDelegate::shared()) {
            // The phone pushes the list; the tablet starts its master stack afresh.
            app->showEntriesWithTagName(tagName, !Device::isPad(), Device::isPad());
        }
    });
}

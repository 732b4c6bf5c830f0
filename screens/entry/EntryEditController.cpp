// The editor's life: observations, loading an entry file, the display and outside changes.
#include "screens/entry/EntryEditController.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <typeinfo>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/images/PhotoProcessor.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "screens/entry/EntryEditSeams.h"

using pf::ui::Device;

// Created on the first call and shared by every caller from then on.
EntryEditSeams& EntryEditSeams::shared() {
    static EntryEditSeams seams;
    return seams;
}

// The observers capture a bare this, so they must be removed before the editor goes; the
// destructor sees to that.
EntryEditController::EntryEditController(std::optional<std::string> text)
    : backText(std::move(text)) {
    registerForKeyboardNotifications();
    auto& center = pf::NotificationCenter::defaultCenter();
    observers_.push_back(
        center.addObserver(kSettingsDidChangeForEntryNotification,
                           [this](const pf::Notification&) { handleSettingsUpdate(); }));
    observers_.push_back(
        center.addObserver(kEntryDidChangeEditViewPageNotification,
                           [this](const pf::Notification&) { updateEditPageFromNotification(); }));
    observeIndex();
    observeApplication();
}

// Notifications are cut off first, so none arrives while the rest is taken apart. Then each view
// and question still pointing here as its delegate is released from it, as it may be held
// elsewhere and outlive the editor.
EntryEditController::~EntryEditController() {
    removeObservers();
    if (snipPad) {
        snipPad->setNextDelegate(nullptr);
    }
    if (entryField) {
        entryField->setDelegate(nullptr);
    }
    if (editScrollView) {
        editScrollView->setDelegate(nullptr);
    }
    // Nobody is left to answer what it asked.
    for (const OpenQuestion& question : questions_) {
        // Held weakly: a question already gone gives null, and both casts then give null too. The
        // delegate is cleared before the dismissal, so that closing it cannot call back into an
        // editor being destroyed.
        auto shown = question.shown.lock();
        if (auto sheet = std::dynamic_pointer_cast<pf::ui::ActionSheet>(shown)) {
            sheet->delegate = nullptr;
        } else if (auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(shown)) {
            alert->delegate = nullptr;
        }
        if (shown) {
            shown->dismissWithClickedButtonIndex(-1, false);
        }
    }
    if (autoCompleteTable) {
        autoCompleteTable->setDataSource(nullptr);
        autoCompleteTable->setDelegate(nullptr);
    }
    if (tagsView) {
        tagsView->setDelegate(nullptr);
    }
}

// Lists are emptied and pointers reset after removal, so a second call finds nothing of theirs to
// remove.
void EntryEditController::removeObservers() {
    for (auto* list : {&observers_, &keyboardObservers_}) {
        for (auto& observer : *list) {
            observer->remove();
        }
        list->clear();
    }
    if (indexObserver_) {
        indexObserver_->remove();
        indexObserver_.reset();
    }
    stopObserving(locationFoundObserver_);
    stopObserving(reverseGeoObserver_);
    for (auto& observer : pickerObservers_) {
        observer->remove();
    }
    pickerObservers_.clear();
    if (hideLabelsTimer_) {
        hideLabelsTimer_->cancel();
        hideLabelsTimer_.reset();
    }
    forgetUntoldSaveFailure();
}

// Null while there is no application delegate or it has no index; callers must check.
std::shared_ptr<VLJournalIndex> EntryEditController::journalIndex() const {
    auto* app = VorlinAppDelegate::shared();
    return app ? app->journalIndex() : nullptr;
}

// Without an index nothing is registered, so handleUpdate hears of no changes through this call.
void EntryEditController::observeIndex() {
    auto index = journalIndex();
    if (!index) {
        return;
    }
    indexObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        pf::kManagedObjectContextObjectsDidChangeNotification, index->managedObjectContext().get(),
        nullptr, [this](const pf::Notification& note) { handleUpdate(note); });
}

void EntryEditController::observeApplication() {
    // Leaving the application is leaving the editor: nothing typed may wait for a save that
    // never comes.
    auto& center = pf::NotificationCenter::defaultCenter();
    for (const char* name : {pf::ui::kApplicationDidEnterBackgroundNotification,
                             pf::ui::kApplicationWillTerminateNotification}) {
        observers_.push_back(center.addObserver(
            name, [this](const pf::Notification&) { saveChangesBeforeLeaving(); }));
    }
}

void EntryEditController::registerForKeyboardNotifications() {
    // Registering twice would handle each keyboard event twice.
    if (!keyboardObservers_.empty()) {
        return;
    }
    auto& center = pf::NotificationCenter::defaultCenter();
    keyboardObservers_.push_back(
        center.addObserver(pf::ui::kKeyboardWillShowNotification,
                           [this](const pf::Notification&) { keyboardWillShow(); }));
    keyboardObservers_.push_back(
        center.addObserver(pf::ui::kKeyboardDidShowNotification,
                           [this](const pf::Notification& note) { keyboardDidShow(note); }));
    keyboardObservers_.push_back(
        center.addObserver(pf::ui::kKeyboardWillHideNotification,
                           [this](const pf::Notification&) { keyboardWillHide(); }));
}

// Emptying the list is what lets registerForKeyboardNotifications register again later.
void EntryEditController::unregisterForKeyboardNotifications() {
    for (auto& observer : keyboardObservers_) {
        observer->remove();
    }
    keyboardObservers_.clear();
}

unsigned EntryEditController::supportedInterfaceOrientations() {
    return pf::ui::kOrientationMaskAll;
}

// ---- loading ----

void EntryEditController::updateControllerWithEntryFile(EntryFilePtr file, bool isNew,
                                                        bool checkPhotoLocation) {
    // Comes before anything below compares, replaces or saves entryFile_.
    syncEntryText();
    // Numbers this request so that a slow save cannot bring back an older choice. If load 3 is
    // still saving when load 4 is asked, the callback of 3 finds loadsAsked_ at 4 and gives up.
    const unsigned load = ++loadsAsked_;
    // With no view there is nothing to draw into and no save is made: the file is only kept, and
    // the flag marks it as still to be shown. The file may be null here.
    if (!isViewLoaded()) {
        entryFile_ = std::move(file);
        isNewEntry_ = isNew;
        checkPhotoLocation_ = checkPhotoLocation;
        entryFileNeedsToBeRendered_ = true;
        textChangedSinceLastHashtagConversion_ = false;
        userActed_ = false;
        keptByFinalSave_ = false;
        placeChosen_ = weatherAsked_ = false;
        if (entryFile_) {
            setBaseline(*entryFile_);
            loadedDate_ = entryFile_->creationDate();
        }
        return;
    }
    if (file && entryFile_ && file->uuid() == entryFile_->uuid() && !entryFileNeedsToBeRendered_) {
        // The same entry, re-read or changed elsewhere: nothing is written here, but what was
        // changed here and not yet written goes into the incoming file instead of being lost.
        if (file != entryFile_) {
            // Taken before our changes are carried onto the file. Taken afterwards, it would hold
            // them as stored values, and the next outside change would overwrite them.
            const EntryEditBaseline incoming(*file);
            if (hasOwnChanges()) {
                baseline_.carryChanges(*entryFile_, *file);
            }
            baseline_ = incoming;
        } else if (!hasOwnChanges()) {
            setBaseline(*file);  // written by whoever handed it back
        }
        entryFile_ = std::move(file);
        textChangedSinceLastHashtagConversion_ = false;
        if (entryFile_->lastSaveJournalFile()) {
            // Remembered so that takeOutsideChange can tell this state of the package from a newer
            // write.
            lastKnownModification_ = VLJournalEntryFile::entryPropertiesLastModified(
                entryFile_->uuid(), entryFile_->lastSaveJournalFile());
        }
        updateEditModeDisplay(true);
        // A check asked for earlier and one asked for now are the same check; the flag is cleared
        // first so it runs once.
        if (checkPhotoLocation_ || checkPhotoLocation) {
            checkPhotoLocation_ = false;
            checkToOverrideLocationwithPhotoLocation();
        }
        return;
    }
    // Read before it is cleared: it tells the first showing of a file handed in early from a move
    // between two entries.
    const bool pendingRender = entryFileNeedsToBeRendered_;
    entryFileNeedsToBeRendered_ = false;
    if (!pendingRender && entryFile_ && (!file || file->uuid() != entryFile_->uuid())) {
        // Going on to another entry, by whatever button or screen, is acting on the one shown,
        // as Back is: an entry another program sent is kept, not dropped.
        noteUserAction();
    }
    // Names the file being moved to while the save of the present one is under way.
    takingFile_ = file;
    // The save may finish after the editor is gone. The callback tests this before it reads
    // loadsAsked_, which is a member.
    std::weak_ptr<const void> alive = livenessToken();
    // A file handed in before the view existed is the entry about to be shown, not one being
    // left: an existing blank one (a star or tags only) is opened, not discarded. Nor is one
    // the person kept with "Done" and left untouched since (the pane's editor holds it hidden).
    const bool deleteCheck =
        (!pendingRender || !(entryFile_ && entryFile_->lastSaveJournalFile())) &&
        !(keptByFinalSave_ && !hasOwnChanges());
    // The entry being left is saved first and replaced only when that succeeds. On an error the
    // callback returns before touching entryFile_, so the unsaved entry stays in the editor.
    saveEntryWithDeleteCheck(deleteCheck, true,
                             [this, alive, load, file = std::move(file), isNew, checkPhotoLocation,
                              pendingRender](const pf::Error* error) {
                                 if (alive.expired() || load != loadsAsked_) {
                                     return;  // a later load has taken over
                                 }
                                 takingFile_ = nullptr;
                                 if (error) {
                                     displayError(*error);
                                     if (pendingRender) {
                                         // The stored file is the entry shown: it stays, on screen.
                                         renderEntryFile();
                                     }
                                     askForWaitingLinks();
                                     return;
                                 }
                                 // What was asked about the entry left can no longer be
                                 // answered: it would land on this one.
                                 closeQuestions();
                                 letWaitersForKeepGo();
                                 if (file) {
                                     entryFile_ = file;
                                     isNewEntry_ = isNew;
                                 } else {
                                     entryFile_ = VLJournalEntryFile::emptyJournalEntry();
                                     isNewEntry_ = true;
                                 }
                                 // From here on, everything remembered about the previous entry is
                                 // reset. A flag left standing would be applied to the new one,
                                 // such as a deletion mark, which makes handleUpdate ignore
                                 // changes.
                                 textChangedSinceLastHashtagConversion_ = false;
                                 checkPhotoLocation_ = checkPhotoLocation;
                                 entryHasBeenDeleted_ = false;
                                 unwrittenTyping_ = false;
                                 autoSaveFailureTold_ = false;
                                 forgetUntoldSaveFailure();
                                 userActed_ = false;
                                 keptByFinalSave_ = false;
                                 placeChosen_ = weatherAsked_ = false;
                                 loadedDate_ = entryFile_->creationDate();
                                 autoSaveCounter_ = 0;
                                 setBaseline(*entryFile_);
                                 // An entry never saved has no package to ask, so the previous
                                 // entry's time must not linger.
                                 lastKnownModification_.reset();
                                 if (entryFile_->lastSaveJournalFile()) {
                                     lastKnownModification_ =
                                         VLJournalEntryFile::entryPropertiesLastModified(
                                             entryFile_->uuid(), entryFile_->lastSaveJournalFile());
                                 }
                                 // Comes last because it reads the entry, isNewEntry_ and
                                 // checkPhotoLocation_ set above.
                                 renderEntryFile();
                                 askForWaitingLinks();
                             });
}

void EntryEditController::askForWaitingLinks() {
    // The entry left may have held links back; the one taken may hold them from now on.
    if (auto* app = VorlinAppDelegate::shared()) {
        app->resumeHandedInURLs();
    }
}

void EntryEditController::setBaseline(const VLJournalEntryFile& file) {
    baseline_ = EntryEditBaseline(file);
}

// Changes can sit in two places: typing marked as unwritten, and the file's own dirty mark. Either
// is enough.
bool EntryEditController::hasOwnChanges() const {
    return entryFile_ && (unwrittenTyping_ || entryFile_->isDirty());
}

// True for an entry that has never been saved and on which nobody has acted yet.
bool EntryEditController::awaitsUserAction() const {
    return entryFile_ && !entryFile_->lastSaveJournalFile() && !userActed_;
}

// Empty unless there is an entry that was never saved, is not deleted and has some content.
std::string EntryEditController::unwrittenEntryUuid() const {
    if (!entryFile_ || entryFile_->lastSaveJournalFile() || entryHasBeenDeleted_ ||
        isBlankEntry(true)) {
        return {};
    }
    return entryFile_->uuid();
}

// Needs a loaded view and a non-null entryFile_. The old entry's location observers are stopped
// before autoLocateOnRender may ask for this one.
void EntryEditController::renderEntryFile() {
    if (weatherPicView) {
        weatherPicView->stopAnimating();
        weatherPicView->setHidden(true);
    }
    // A fix or place asked for the entry shown before is not this entry's.
    stopObserving(locationFoundObserver_);
    stopObserving(reverseGeoObserver_);
    showLocationAnimation(false);
    // Looked up only for a new entry whose photo is to be checked, and before the steps below run.
    // The question itself waits until the entry is on screen, and is not put when the photo gives
    // no date.
    std::optional<pf::Date> photoDate;
    if (isNewEntry_ && checkPhotoLocation_) {
        if (const pf::Value::Data* photo = photoData()) {
            photoDate = PhotoProcessor::getOriginalDateFromPhotoData(*photo);
        }
    }
    autoLocateOnRender();
    updateEditModeDisplay(true);
    editView->setHidden(isFullscreen_);
    updateEditModeLayout(currentKeyboardTop());
    // Writing goes on at the end of what is there.
    entryField->setSelectedRange({entryField->editor().units().size(), 0});
    entryField->becomeFirstResponder();
    if (photoDate) {
        offerPhotoDate(*photoDate);
    }
}

void EntryEditController::viewShownOnPad() {
    if (entryField) {
        entryField->becomeFirstResponder();
    }
}

// Narrower than hasOwnChanges: an entry never saved and not acted on doesn't count, even if its
// file is dirty.
bool EntryEditController::hasUnwrittenChanges() const {
    return hasOwnChanges() && !awaitsUserAction();
}

// ---- display ----

void EntryEditController::setTimeDisplay() {
    // The date appears without a time. With no entry the title is empty, and the owner is told so
    // as well, which clears the previous entry's date.
    std::string title;
    if (entryFile_) {
        static const pf::DateFormatter formatter(pf::DateFormatter::Style::Medium,
                                                 pf::DateFormatter::Style::None);
        title = formatter.string(entryFile_->creationDate());
    }
    setTitle(title);
    if (auto* owner = delegate.get()) {
        owner->updateEditTitle(title);
    }
}

// Refreshes every control from entryFile_. With reloadText false the field keeps its text and
// caret, so this can run while someone is writing. The view must be loaded, as most controls are
// used unchecked.
void EntryEditController::updateEditModeDisplay(bool reloadText) {
    setTimeDisplay();
    updatePictureBtn();
    if (!entryFile_) {
        entryField->setText("");
        textNotInFile_ = false;
        return;
    }
    if (reloadText) {
        entryField->setText(entryFile_->string());
        textNotInFile_ = false;
    }
    // A new text is counted whole; otherwise only what changed since the last count.
    if (reloadText) {
        counts_.reset(entryField->editor().units());
    } else {
        counts_.update(entryField->editor().units());
    }
    showCounts(counts_.words(), counts_.characters());
    editStarBtn->setSelected(entryFile_->isStarred());
    if (tagsView) {
        tagsView->updateDisplayedTags(entryFile_->tags().value_or(std::vector<std::string>{}));
    }
    updateTagsBtn();
    // The stored value may be text or a number. %g drops needless zeros, so 21.0 shows as 21° and
    // 21.5 as 21.5°. A missing key or another kind of value leaves the title empty, and the icon
    // is shown instead.
    std::string weatherTitle;
    if (const auto& weather = entryFile_->weather()) {
        const char* key = SettingsManager::showTempAsCelsius() ? "Celsius" : "Fahrenheit";
        auto found = weather->find(key);
        if (found != weather->end()) {
            if (const std::string* text = found->second.string()) {
                weatherTitle = *text;
            } else if (auto number = found->second.number()) {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%g", *number);
                weatherTitle = buffer;
            }
        }
    }
    // Title and icon exclude each other, so each branch clears the one it doesn't use.
    if (!weatherTitle.empty()) {
        editWeatherBtn->setTitle(weatherTitle + "°");
        editWeatherBtn->setImage(nullptr);
    } else {
        editWeatherBtn->setTitle("");
        editWeatherBtn->setImage(pf::ui::Image::imageNamed(
            Device::isPad() ? "edit-bar-weather-wide.png" : "edit-bar-weather.png"));
    }
    // While the location labels are animating the button's selected state is left as it is, and
    // the check below works with that state.
    if (!animatingLocationLabels_) {
        editLocationBtn->setSelected(entryFile_->location().has_value());
    }
    if (editLocationBtn->isSelected() && entryFile_->location()) {
        updateLocationBtnImage(*entryFile_->location());
    }
    updateEditModeLayout(currentKeyboardTop());
}

size_t EntryEditController::wordCount(const std::string& text) {
    size_t words = 0;
    pf::UTF16::enumerateWords(text, [&](pf::Range) {
        ++words;
        return true;
    });
    return words;
}

// Counts UTF-16 units, not visible characters: most emoji count as 2 or more. Selections in the
// field are limited by the same measure.
size_t EntryEditController::characterCount(const std::string& text) {
    return pf::UTF16::length(text);
}

void EntryEditController::updateEditWordDisplay(const std::string& text) {
    showCounts(wordCount(text), characterCount(text));
}

void EntryEditController::showCounts(size_t words, size_t characters) {
    // Only exactly 1 takes the singular; an empty text reads 0 words.
    editWordCount->setText(std::to_string(words) + (words == 1 ? " word" : " words"));
    editCharCount->setText(std::to_string(characters) + " char.");
}

void EntryEditController::handleSettingsUpdate() {
    if (entryField) {
        applyTextFont();
    }
}

void EntryEditController::updateEditPageFromNotification() {
    const int stored = int(SettingsManager::currentEditView());
    // A notification about the page already shown changes nothing. Without a scroll view
    // currentEditPage_ stays old, so the difference is still there to be noticed later.
    if (stored != currentEditPage_ && editScrollView) {
        currentEditPage_ = stored;
        setEditPage(stored, false);
    }
}

// ---- outside changes ----

namespace {

// The changed objects can be of other classes, for which the cast gives null. The uuid can be
// missing too, so it is tested before it is read.
bool sameEntry(const std::shared_ptr<pf::ManagedObject>& object, const std::string& uuid) {
    auto* entry = dynamic_cast<VLEntry*>(object.get());
    return entry && entry->uuid() && *entry->uuid() == uuid;
}

VLEntry* findEntry(const std::vector<std::shared_ptr<pf::ManagedObject>>& objects,
                   const std::string& uuid) {
    for (const auto& object : objects) {
        if (sameEntry(object, uuid)) {
            // The plain cast is enough, as sameEntry has just proved the type. The pointer is
            // borrowed from the list and must not be kept beyond it.
            return static_cast<VLEntry*>(object.get());
        }
    }
    return nullptr;
}

}  // namespace

// Sorts a change in the index into three cases: this entry deleted, this entry changed, or no
// concern of the editor. A deletion is looked at first, so it wins when the same notification also
// lists the row as updated.
void EntryEditController::handleUpdate(const pf::Notification& notification) {
    if (!entryFile_ || entryHasBeenDeleted_ || entryFileNeedsToBeRendered_ || writing_) {
        return;  // our own write or deletion is no news
    }
    const pf::ObjectChanges* changes = pf::ManagedObjectContext::changesOf(notification);
    if (!changes) {
        return;
    }
    const std::string& uuid = entryFile_->uuid();
    VLEntry* row = findEntry(changes->updated, uuid);
    if (!row) {
        row = findEntry(changes->inserted, uuid);
    }
    // An entry counts as deleted when its row is removed, and also when the row remains but is
    // marked deleted.
    if (findEntry(changes->deleted, uuid) || (row && row->isEntryDeletedValue())) {
        entryDeletedElsewhere();
        return;
    }
    if (!row) {
        return;
    }
    // A change of creationDate alone is passed over, and so is a row with no changed keys.
    // creationDate together with a second key goes through, as does any other single key.
    std::vector<std::string> keys = row->changedKeys();
    if (keys.size() >= 2 || (keys.size() == 1 && keys.front() != "creationDate")) {
        takeOutsideChange();
        if (isViewLoaded()) {
            // The text is not reloaded here: takeOutsideChange has already put it in the field if
            // it differed, with the caret kept in place.
            updateEditModeDisplay(false);
        }
    }
}

// Replaces entryFile_ with a fresh reading when the package on disk has changed since it was last
// looked at. References into the old file must not be used after this call.
void EntryEditController::takeOutsideChange() {
    if (writing_) {
        return;
    }
    syncEntryText();
    // An entry never saved has nothing on disk that another writer could have changed.
    const auto& package = entryFile_->lastSaveJournalFile();
    if (!package) {
        return;
    }
    auto onDisk = VLJournalEntryFile::entryPropertiesLastModified(entryFile_->uuid(), package);
    // Any difference counts, not only a later time, so a package put back to an older state is
    // read as well.
    if (!onDisk || onDisk == lastKnownModification_) {
        return;  // our own write, or nothing new
    }
    auto index = journalIndex();
    if (!index) {
        return;
    }
    pf::Error error;
    std::shared_ptr<VLJournalEntryFile> fresh = index->fileForUuid(entryFile_->uuid(), &error);
    // lastKnownModification_ is still the old one at this point, so after a failed reading the
    // next notification tries again. It moves on only once the file is in hand.
    if (!fresh) {
        pf::log("Editor: another writer's change could not be read: %s",
                error.debugDescription().c_str());
        return;
    }
    lastKnownModification_ = onDisk;
    // Theirs, with every value changed here and not yet written carried onto it.
    const EntryEditBaseline theirs(*fresh);
    if (hasOwnChanges()) {
        baseline_.carryChanges(*entryFile_, *fresh);
    }
    // The baseline holds their values without ours carried on top, so our changes still differ
    // from it and survive a further outside change.
    baseline_ = theirs;
    entryFile_ = std::move(fresh);
    showFileText();
}

// Leaves the field alone when the text is already the same, so the caret doesn't move and a
// selection isn't lost.
void EntryEditController::showFileText() {
    if (isViewLoaded() && entryFile_ && entryField->text() != entryFile_->string()) {
        pf::Range selection = entryField->selectedRange();
        entryField->setText(entryFile_->string());
        textNotInFile_ = false;
        // The new text may be shorter: a caret at 120 in a text now 100 units long goes to 100. A
        // selected range shrinks to a caret at its start.
        const size_t length = pf::UTF16::length(entryFile_->string());
        entryField->setSelectedRange({std::min(selection.location, length), 0});
    }
}

void EntryEditController::entryDeletedElsewhere() {
    // Marked first: the pop's will-disappear, or any later save, must not write it back.
    markEntryGone();
    if (Device::isPad()) {
        // Hidden behind the reader, the editor has nothing on screen to leave: whoever deleted
        // the entry, or the reader that showed it, says what the pane shows next.
        if (auto* owner = delegate.get(); owner && isShown()) {
            owner->deletedEntryWithAdjEntry(nullptr);
        }
        return;
    }
    // Away from the pad the editor is a screen of its own, so it leaves by itself without asking
    // the owner.
    popScreen(true);
}

// A view can sit in a window and still be invisible because something around it is hidden, so the
// walk goes up through every superview. One hidden ancestor is enough for false.
bool EntryEditController::isShown() {
    if (!isViewLoaded() || !view().window()) {
        return false;
    }
    for (const pf::ui::View* shown = &view(); shown; shown = shown->superview()) {
        if (shown->isHidden()) {
            return false;
        }
    }
    return true;
}

// Gives the shell a way to create and recognise the editor through its bindings. An empty back
// text is passed on as no text at all.
void bindEntryEditor(ShellScreens::Bindings& bindings) {
    bindings.entryEditor = [](const std::string& backText) -> ShellScreens::Controller {
        return std::make_shared<EntryEditController>(
            backText.empty() ? std::nullopt : std::optional<std::string>(backText));
    };
    bindings.isEntryEditor = [](const pf::ui::ViewController& controller) {
        // Compares the exact class: an object of a class derived from EntryEditController gives
        // false, where a dynamic_cast would accept it.
        return typeid(controller) == typeid(EntryEditController);
    };
}

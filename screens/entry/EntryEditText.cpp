// The text view's delegate calls (through the snippet proxy) and the settings button.
#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/settings/SettingsManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "screens/entry/EntryEditController.h"

bool EntryEditController::textViewShouldBeginEditing(pf::ui::TextView&) {
    if (tagSelectionInProgress_) {
        return false;
    }
    if (tagsViewVisible_ && tagsView && !tagsView->hasUncommittedTagText()) {
        closeTagStrip(true, false);
    }
    return true;
}

void EntryEditController::textViewDidBeginEditing(pf::ui::TextView&) {
    autoSaveCounter_ = 0;
}

void EntryEditController::textViewDidEndEditing(pf::ui::TextView&) {
    autoSaveCounter_ = 0;
    unpinAutoCompleteTable();
}

bool EntryEditController::shouldChangeTextInRange(pf::ui::TextView& view, pf::Range range,
                                                  const std::string& replacement) {
    if (&view != entryField.get()) {
        return true;
    }
    if (continueListIfNeeded(range, replacement)) {
        return false;
    }
    if (SettingsManager::shouldConvertHashtags()) {
        shouldCheckHashtagAtCursor_ = true;
    } else {
        unpinAutoCompleteTable();
    }
    return true;
}

void EntryEditController::textViewDidChange(pf::ui::TextView& view) {
    if (&view != entryField.get()) {
        return;
    }
    noteEntryTextChange();
    if (++autoSaveCounter_ >= kAutoSaveInterval) {
        autoSaveCounter_ = 0;
        autoSave();
    } else if (untoldSaveFailure_) {
        waitForTypingPause();  // still typing: the failure waits for the next pause
    }
    if (shouldCheckHashtagAtCursor_) {
        checkHashtagAtCursor();
    }
}

void EntryEditController::textViewDidChangeSelection(pf::ui::TextView& view) {
    if (&view != entryField.get()) {
        return;
    }
    const bool selected = view.selectedRange().length > 0;
    mdBoldBtn->setSelected(selected);
    mdItalicBtn->setSelected(selected);
    unpinAutoCompleteTable();
}

void EntryEditController::noteEntryTextChange() {
    if (!entryFile_) {
        return;
    }
    // Only the edited paragraphs are counted again; the text reaches the file when read.
    counts_.update(entryField->editor().units());
    showCounts(counts_.words(), counts_.characters());
    textNotInFile_ = true;
    textChangedSinceLastHashtagConversion_ = true;
    unwrittenTyping_ = true;
    noteUserAction();
}

void EntryEditController::syncEntryText() const {
    if (!textNotInFile_) {
        return;
    }
    textNotInFile_ = false;
    if (entryFile_ && entryField) {
        entryFile_->setString(entryField->text());
    }
}

void EntryEditController::openSettings() {
    if (auto* app = VorlinAppDelegate::shared()) {
        app->loadSettings();
    }
}

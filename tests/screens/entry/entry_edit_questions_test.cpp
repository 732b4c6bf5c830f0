// The editor's sheets and questions belong to the entry they were put up for: when a link hands
// another entry to the editor under an open sheet, the sheet goes without acting and a late
// answer is not applied to the entry shown now. Keys typed while a sheet or the date editor
// covers the editor reach neither the editor nor its entry, and reach it again once it is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "app/settings/SettingsManager.h"
#include "platform/ui/ActionSheet.h"
#include "screens/entry/FullDateViewController.h"
#include "screens/entry/MainShareViewController.h"
#include "tests/screens/entry/EditorScene.h"

namespace {

using edittest::EditorScene;
using Dictionary = pf::Value::Dictionary;

Dictionary questionsPlace(const std::string& name) {
    return {{"Place Name", pf::Value(name)},
            {"Locality", pf::Value("Lyon")},
            {"Latitude", pf::Value(45.76)},
            {"Longitude", pf::Value(4.84)}};
}

// `prefix` and `words`, with dashes between the words.
std::string questionsPicture(const std::string& prefix, std::string words) {
    std::replace(words.begin(), words.end(), ' ', '-');
    return prefix + words;
}

Dictionary questionsWeather() {
    return {{"Celsius", pf::Value("21")},
            {"Fahrenheit", pf::Value("70")},
            {"Description", pf::Value("Sunny")},
            {"IconName", pf::Value("sun")}};
}

class EditorQuestionsTest : public EditorScene<vltest::ui::InterfaceTest> {
  protected:
    explicit EditorQuestionsTest(bool pad = false) : EditorScene(pad) {
        SettingsManager::setShouldAutoGeoTag(false);
        SettingsManager::setShouldConvertHashtags(false);
        bindEntrySheets(shell.screens().bindings());
    }

    std::string addPlacedEntry(const std::string& text, const std::string& place) {
        auto entry = VLJournalEntryFile::emptyJournalEntry();
        entry->setString(text);
        entry->setCreationDate(pf::Date(383832000.0));
        entry->setLocation(questionsPlace(place));
        entry->setWeather(questionsWeather());
        pf::Error error;
        EXPECT_TRUE(journal.index()->saveEntryFile(*entry, &error)) << error.debugDescription();
        journal.waitForIndexing();
        return entry->uuid();
    }
    // Characters pressed one by one on the keyboard, as the window hands them on.
    void pressCharacters(const std::string& text) {
        for (char c : text) {
            pressKey(std::string(1, c));
        }
    }
    long indexOf(const pf::ui::AlertPresentation& shown, const std::string& title) {
        for (long i = 0; i < shown.numberOfButtons(); ++i) {
            if (shown.buttonTitleAtIndex(i) == title) {
                return i;
            }
        }
        return -1;
    }
};

// Phone: a sheet put up for the person's own entry, then another entry comes: by a link
// (which starts the stack afresh with an editor of its own) or handed to the editor on the
// stack (which refills it). The sheet goes without acting; its answer, tapped or delivered
// late, changes neither entry, and the entry now shown is not counted as acted on.
TEST_F(EditorQuestionsTest, AnotherEntryUnderAnOpenSheetClosesItAndItsAnswerLandsNowhere) {
    struct Case {
        const char* question;
        bool ownIsEmpty;  // a new entry with nothing in it, else one with a place and weather
        std::function<void(EntryEditController&)> open;
        const char* answer;
        bool existing;  // an entry with a place and weather comes, else a new one with a text
    };
    const auto place = [](EntryEditController& e) { e.setLocation(); };
    const auto weather = [](EntryEditController& e) { e.setWeather(); };
    const auto leave = [](EntryEditController& e) { e.handleBack(); };
    const auto trash = [](EntryEditController& e) { e.deleteEntry(e.editDeleteBtn.get()); };
    const Case cases[] = {
        {"place sheet", false, place, EntryEditController::kRemoveLocation, true},
        {"place sheet", false, place, EntryEditController::kRemoveLocation, false},
        {"weather sheet", false, weather, EntryEditController::kRemoveWeather, true},
        {"entry is empty", true, leave, "Delete", true},
        {"entry is empty", true, leave, "Delete", false},
        {"entry is empty", true, leave, "Save", false},
        {"delete sheet", false, trash, "Delete Entry", true},
    };
    for (bool byLink : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.question) + " / " + c.answer +
                         (c.existing ? " / an existing entry" : " / a new entry") +
                         (byLink ? " by a link" : " handed to the editor"));
            const std::string own = c.ownIsEmpty ? "" : addPlacedEntry("Own words.", "Own cafe");
            const std::string linked = addPlacedEntry("Linked words.", "Linked park");
            std::weak_ptr<EntryEditController> asked =
                c.ownIsEmpty ? addEntryFromShell() : editFromShell(own);
            ASSERT_TRUE(asked.lock());
            c.open(*asked.lock());
            settle();
            auto sheet = std::dynamic_pointer_cast<pf::ui::ActionSheet>(shownPresentation());
            ASSERT_TRUE(sheet);
            const long answer = indexOf(*sheet, c.answer);
            ASSERT_GE(answer, 0) << "the sheet offers the answer";
            picture(*window, questionsPicture("sheet-", c.question));

            const std::string shownText = c.existing ? "Linked words." : "Handed in text";
            if (byLink) {
                shell.handleOpenURL(c.existing ? "vorlin://edit?entryId=" + linked
                                               : "vorlin://post?entry=Handed%20in%20text");
            } else if (c.existing) {
                shell.addEntryFile(file(linked), std::string("Timeline"), false, false);
            } else {
                auto handed = VLJournalEntryFile::emptyJournalEntry();
                handed->setString(shownText);
                shell.addEntryFile(handed, std::string("Timeline"), true, false);
            }
            settle();
            auto editor = topEditor();
            ASSERT_TRUE(editor);
            ASSERT_EQ(editor->entryField->text(), shownText);
            EXPECT_FALSE(sheet->isVisible()) << "the sheet closed when its entry went";
            EXPECT_FALSE(shownPresentation());
            picture(*window, questionsPicture("after-", c.question));

            // The tap that came too late, and the answer delivered anyway to whichever editor
            // put the sheet up.
            sheet->tapButton(answer);
            if (auto left = asked.lock()) {
                left->didDismissWithButtonIndex(*sheet, answer);
            }
            settle();
            EXPECT_FALSE(shownPresentation());
            ASSERT_EQ(topEditor(), editor) << "the editor was not left";
            EXPECT_EQ(editor->entryField->text(), shownText);
            EXPECT_FALSE(editor->entryHasBeenDeleted());
            EXPECT_FALSE(editor->userActed()) << "the entry shown was not acted on";
            const auto& shownFile = *editor->getJournalEntryFile();
            if (c.existing) {
                EXPECT_TRUE(shownFile.location());
                EXPECT_TRUE(shownFile.weather());
                auto onDiskNow = onDisk(linked);
                ASSERT_TRUE(onDiskNow) << "the entry shown is still on disk";
                EXPECT_EQ(onDiskNow->string(), "Linked words.");
                EXPECT_TRUE(onDiskNow->location());
                EXPECT_TRUE(onDiskNow->weather());
            } else {
                EXPECT_FALSE(exists(shownFile.uuid())) << "nothing was written for it";
            }
            navigation->setViewControllers({root}, false);
            settle();
            if (!c.ownIsEmpty) {
                auto ownNow = onDisk(own);
                ASSERT_TRUE(ownNow) << "the own entry is still on disk";
                EXPECT_TRUE(ownNow->location()) << "the sheet went without acting on its entry";
                EXPECT_TRUE(ownNow->weather());
            }
        }
    }
}

// An answer that still comes for a sheet put up about the entry left is ignored; a sheet put up
// about the entry shown acts on it as before.
TEST_F(EditorQuestionsTest, AnAnswerForTheEntryLeftIsIgnoredAndOneForTheEntryShownActs) {
    const std::string own = addPlacedEntry("Own words.", "Own cafe");
    const std::string linked = addPlacedEntry("Linked words.", "Linked park");
    auto editor = editFromShell(own);
    ASSERT_TRUE(editor);
    editor->setLocation();
    settle();
    auto sheet = std::dynamic_pointer_cast<pf::ui::ActionSheet>(shownPresentation());
    ASSERT_TRUE(sheet);
    const long remove = indexOf(*sheet, EntryEditController::kRemoveLocation);
    shell.addEntryFile(file(linked), std::string("Timeline"), false, false);
    settle();
    ASSERT_EQ(topEditor(), editor);
    ASSERT_EQ(editor->entryField->text(), "Linked words.");
    editor->didDismissWithButtonIndex(*sheet, remove);
    settle();
    EXPECT_TRUE(editor->getJournalEntryFile()->location());
    EXPECT_FALSE(editor->userActed());

    editor->setLocation();
    settle();
    ASSERT_TRUE(pf::ui::AlertPresentation::answer(EntryEditController::kRemoveLocation));
    settle();
    EXPECT_FALSE(editor->getJournalEntryFile()->location());
    EXPECT_TRUE(editor->userActed());
}

// Phone: typing while the place sheet is up reaches neither the dimmed editor nor its entry;
// once the sheet goes, typing goes on where it was.
TEST_F(EditorQuestionsTest, KeysUnderThePlaceSheetDoNotReachTheEditor) {
    const std::string own = addPlacedEntry("Own words.", "Own cafe");
    auto editor = editFromShell(own);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->entryField->isFirstResponder());
    pressCharacters("!");
    ASSERT_EQ(editor->entryField->text(), "Own words.!");
    editor->setLocation();
    settle();
    ASSERT_TRUE(shownPresentation());
    pressCharacters("under the sheet");
    EXPECT_EQ(editor->entryField->text(), "Own words.!");
    EXPECT_EQ(editor->getJournalEntryFile()->string(), "Own words.!");
    picture(*window, "keys-under-place-sheet");
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Cancel"));
    settle();
    pressCharacters("?");
    EXPECT_EQ(editor->entryField->text(), "Own words.!?");
    EXPECT_TRUE(editor->getJournalEntryFile()->location());
}

class EditorQuestionsTabletTest : public EditorQuestionsTest {
  protected:
    EditorQuestionsTabletTest() : EditorQuestionsTest(true) {}
    std::shared_ptr<FullDateViewController> dateEditor() {
        auto* sheet = dynamic_cast<pf::ui::NavigationController*>(split->presentedViewController());
        if (!sheet || sheet->viewControllers().empty()) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<FullDateViewController>(sheet->viewControllers().front());
    }
};

// Tablet: keys typed with the date editor open over the pane's editor do not reach the editor;
// the editor takes them again once the date editor has gone.
TEST_F(EditorQuestionsTabletTest, KeysUnderTheDateEditorDoNotReachTheEditor) {
    const std::string own = addPlacedEntry("Own words.", "Own cafe");
    auto editor = embedPaneEditor();
    editor->updateControllerWithEntryFile(file(own), false, false);
    settle();
    ASSERT_TRUE(editor->entryField->isFirstResponder());
    editor->openDate();
    settle();
    auto date = dateEditor();
    ASSERT_TRUE(date);
    pressCharacters("typed over the date");
    EXPECT_EQ(editor->entryField->text(), "Own words.");
    EXPECT_EQ(editor->getJournalEntryFile()->string(), "Own words.");
    picture(*window, "keys-under-date-editor");
    date->handleCancel();
    settle();
    ASSERT_FALSE(dateEditor());
    pressCharacters("!");
    EXPECT_EQ(editor->entryField->text(), "Own words.!");
    editor->showEntryDisplay();
    settle();
    EXPECT_EQ(onDisk(own)->string(), "Own words.!");
}

}  // namespace

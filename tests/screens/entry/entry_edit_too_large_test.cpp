// An entry whose file would be larger than the journal reads, in the editor on the phone: no
// save writes it, the error is told (at Done, Back, and once by the periodic save), and the
// editor keeps the text until it is shortened.
#include <gtest/gtest.h>

#include <functional>

#include "EditorScene.h"
#include "VLCore/Model/VLEntryFileSizeLimit.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KeyPress.h"
#include "screens/browse/EntriesViewController.h"
#include "screens/entry/FullDateViewController.h"
#include "screens/entry/MainShareViewController.h"
#include "screens/entry/TagsEntriesViewController.h"

namespace {

using edittest::EditorTest;

// Small enough that a few thousand characters pass it, so that the editor's text view holds
// no megabytes here; the store's own tests write the real sizes.
constexpr int kLimit = 3000;

class EntryEditTooLargeTest : public EditorTest {
  protected:
    EntryEditTooLargeTest() {
        pf::UserDefaults::standard()->setInteger(VLEntryFileSizeLimitKey, kLimit);
    }
    ~EntryEditTooLargeTest() override {
        pf::UserDefaults::standard()->removeObject(VLEntryFileSizeLimitKey);
    }
    std::string diskText(const std::string& uuid) {
        auto file = onDisk(uuid);
        return file ? file->string() : "<none>";
    }
    // Pasted into the editor as a person pastes: one change.
    void paste(const std::string& text) {
        pasteboard->setString(text);
        ASSERT_TRUE(pressKey("v", pf::ui::kKeyModifierControl));
        settle();
    }
    // The alerts on screen now, by title.
    std::vector<std::string> alertTitles() {
        std::vector<std::string> titles;
        for (const auto& shown : pf::ui::AlertPresentation::shown()) {
            if (auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(shown)) {
                titles.push_back(alert->title);
            }
        }
        return titles;
    }
    std::string alertMessage() {
        auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(shownPresentation());
        return alert ? alert->message : "";
    }
    void answerOk() {
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Ok"));
        settle();
    }
    // The person stops typing for a while.
    void pause() {
        advance(EntryEditController::kTypingPause);
        settle();
    }
};

TEST_F(EntryEditTooLargeTest, DoneAndBackKeepTheEditorOpenWithTheTextAndWriteNothing) {
    const std::string pasted(4000, 'p');
    struct Case {
        const char* name;
        bool existing;  // an entry written before, else a new one
        bool back;      // the back button, else Done
    } cases[] = {
        {"a new entry, Done", false, false},
        {"an entry written before, Done", true, false},
        {"an entry written before, Back", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reader.reset();
        std::shared_ptr<EntryEditController> editor;
        if (c.existing) {
            editor = editFromShell(addEntry("Written before. "));
        } else {
            editor = addEntryFromShell("Timeline");
        }
        ASSERT_TRUE(editor);
        const std::string id = editor->getJournalEntryFile()->uuid();
        const std::string before = c.existing ? "Written before. " : "";
        editor->entryField->setSelectedRange({before.size(), 0});
        paste(pasted);
        ASSERT_EQ(editor->entryField->text(), before + pasted);

        if (c.back) {
            editor->handleBack();
        } else {
            editor->showEntryDisplay();
        }
        settle();
        EXPECT_EQ(alertTitles(), std::vector<std::string>{"Entry too large to save"});
        EXPECT_NE(alertMessage().find(std::to_string(kLimit) + " bytes"), std::string::npos)
            << alertMessage();
        answerOk();
        EXPECT_EQ(topEditor(), editor) << "the editor stays";
        EXPECT_FALSE(reader);
        EXPECT_EQ(editor->entryField->text(), before + pasted);
        EXPECT_EQ(diskText(id), c.existing ? before : "<none>");
        if (c.existing) {
            journal.waitForIndexing();
            EXPECT_EQ(row(id)->entryText(), before) << "the row keeps what the file holds";
        }

        // Shortened, the same Done or Back goes on, with the shortened text.
        editor->entryField->selectAll();
        typeText("Short enough.");
        if (c.back) {
            editor->handleBack();
        } else {
            editor->showEntryDisplay();
        }
        settle();
        EXPECT_TRUE(alertTitles().empty());
        EXPECT_NE(topEditor(), editor);
        EXPECT_EQ(reader != nullptr, !c.back);
        EXPECT_EQ(diskText(id), "Short enough.");
        navigation->setViewControllers({root}, false);
        settle();
    }
}

TEST_F(EntryEditTooLargeTest, ThePeriodicSaveTellsTheFailureOnceUntilAWriteWorks) {
    const std::string id = addEntry("Typed on and on. ");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    editor->entryField->setSelectedRange({17, 0});
    paste(std::string(kLimit, 'p'));
    typeCharacters(EntryEditController::kAutoSaveInterval - 1);
    settle();
    EXPECT_TRUE(alertTitles().empty()) << "not while typing";
    pause();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Entry too large to save"});
    answerOk();
    // Two more rounds of the periodic save fail without another alert, pauses or not.
    typeCharacters(2 * EntryEditController::kAutoSaveInterval);
    pause();
    EXPECT_TRUE(alertTitles().empty());
    EXPECT_EQ(diskText(id), "Typed on and on. ");
    EXPECT_EQ(editor->entryField->text().size(),
              17 + kLimit + 3 * EntryEditController::kAutoSaveInterval - 1);

    // Shortened, the next periodic save writes; grown again, the failure is told again.
    editor->entryField->selectAll();
    typeText("Short. ");
    typeCharacters(EntryEditController::kAutoSaveInterval - 1);
    settle();
    EXPECT_TRUE(alertTitles().empty());
    EXPECT_EQ(diskText(id),
              "Short. " + std::string(EntryEditController::kAutoSaveInterval - 1, 'x'));
    paste(std::string(kLimit, 'q'));
    typeCharacters(EntryEditController::kAutoSaveInterval - 1);
    pause();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Entry too large to save"});
    answerOk();
}

// A link from another program while the editor holds an entry too large to save: the editor
// stays with the text and the link waits, told once, until the entry is kept or gone.
TEST_F(EntryEditTooLargeTest, ALinkWaitsUntilTheEntryIsKeptOrGone) {
    struct Case {
        const char* name;
        bool shorten;  // the text is shortened, else the entry is deleted
        std::function<void(EntryEditController&)> act;
    } cases[] = {
        {"shortened, Done", true, [](EntryEditController& e) { e.showEntryDisplay(); }},
        {"shortened, the periodic save", true,
         [this](EntryEditController& e) {
             // Up to the change that writes, and no further: the link goes on after it.
             typeCharacters(EntryEditController::kAutoSaveInterval - e.autoSaveCounter());
         }},
        {"deleted", false,
         [this](EntryEditController& e) {
             e.deleteEntry(e.editDeleteBtn.get());
             settle();
             ASSERT_TRUE(pf::ui::AlertPresentation::answer("Delete Entry"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = addEntry("Written before. ");
        auto editor = editFromShell(id);
        ASSERT_TRUE(editor);
        editor->entryField->setSelectedRange({16, 0});
        const std::string pasted(4000, 'p');
        paste(pasted);

        shell.handleOpenURL("vorlin://post?entry=Hello");
        settle();
        EXPECT_EQ(alertTitles(), std::vector<std::string>{"Entry too large to save"});
        answerOk();
        // Time passes: the link does not run again, nor is the error told again.
        advance(5);
        settle();
        EXPECT_TRUE(alertTitles().empty());
        EXPECT_EQ(topEditor(), editor) << "the link did not take the editor away";
        EXPECT_EQ(editor->entryField->text(), "Written before. " + pasted);
        EXPECT_EQ(diskText(id), "Written before. ");
        EXPECT_EQ(shell.urlQueue().count(), 1u) << "the link waits";

        if (c.shorten) {
            editor->entryField->selectAll();
            typeText("Short enough.");
        }
        c.act(*editor);
        settle();
        EXPECT_TRUE(alertTitles().empty());
        if (c.shorten) {
            EXPECT_EQ(diskText(id).substr(0, 13), "Short enough.");
        } else {
            EXPECT_FALSE(exists(id));
        }
        // Then the link's entry is handled: a new entry with its text in an editor of its own.
        auto linked = topEditor();
        ASSERT_TRUE(linked);
        EXPECT_NE(linked, editor);
        EXPECT_EQ(linked->entryField->text(), "Hello");
        EXPECT_EQ(shell.urlQueue().count(), 0u);
        EXPECT_FALSE(shell.urlQueue().isHeld());
        navigation->setViewControllers({root}, false);
        settle();
    }
}

// Every hand-off to another screen with an entry too large to save: it stays on the entry with
// one error told and the text kept, or (the date editor, which writes only the date onto the
// entry on disk) goes on.
TEST_F(EntryEditTooLargeTest, HandOffsStayOnTheEntryUnlessTheyWriteOnlyWhatTheyName) {
    std::vector<std::string> taken;
    auto note = [&taken](const std::string& name) {
        return [&taken, name](EntryEditController&) { taken.push_back(name); };
    };
    auto& seams = EntryEditSeams::shared();
    seams.tagEntries = [&taken](EntryEditController&, const std::string&) {
        taken.push_back("tag's entries");
    };
    seams.shareScreen = note("share");
    seams.tagSelection = note("tag selection");
    seams.photoSheet = note("photo");
    seams.dateEditor = note("date");
    struct Case {
        const char* name;
        bool existing;  // an entry written before, else a new one
        std::function<void(EntryEditController&)> act;
        bool goesOn;
    } cases[] = {
        {"tag's entries", true, [](EntryEditController& e) { e.showAllWithTag("Trip"); }, false},
        {"share", true, [](EntryEditController& e) { e.sendEntry(); }, false},
        {"tag selection", true, [](EntryEditController& e) { e.showTagSelectionView(); }, false},
        {"photo", true, [](EntryEditController& e) { e.setPicture(); }, false},
        {"date", true, [](EntryEditController& e) { e.openDate(); }, true},
        // Nothing on disk to take the date: it would be lost with the screen.
        {"date", false, [](EntryEditController& e) { e.openDate(); }, false},
        {"share", false, [](EntryEditController& e) { e.sendEntry(); }, false},
        {"tag's entries", false, [](EntryEditController& e) { e.showAllWithTag("Trip"); }, false},
    };
    const std::string pasted(4000, 'p');
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.existing ? ", written before" : ", a new entry"));
        taken.clear();
        std::shared_ptr<EntryEditController> editor =
            c.existing ? editFromShell(
                             addEntry("Written before. ", pf::Date(383832000.0), false, {"Trip"}))
                       : addEntryFromShell("Timeline");
        ASSERT_TRUE(editor);
        const std::string id = editor->getJournalEntryFile()->uuid();
        const std::string before = c.existing ? "Written before. " : "";
        editor->entryField->setSelectedRange({before.size(), 0});
        paste(pasted);

        c.act(*editor);
        settle();
        if (c.goesOn) {
            EXPECT_EQ(taken, std::vector<std::string>{c.name});
            EXPECT_TRUE(alertTitles().empty());
        } else {
            EXPECT_TRUE(taken.empty());
            EXPECT_EQ(alertTitles(), std::vector<std::string>{"Entry too large to save"});
            answerOk();
            // Told once: no pause or later step tells it again.
            pause();
            EXPECT_TRUE(alertTitles().empty());
        }
        EXPECT_EQ(topEditor(), editor);
        EXPECT_EQ(editor->entryField->text(), before + pasted);
        EXPECT_EQ(diskText(id), c.existing ? before : "<none>");
        navigation->setViewControllers({root}, false);
        settle();
    }
}

// The date editor opened over an entry too large to save writes the new date onto the entry on
// disk, and only that; the editor keeps the text, and its own later save keeps the new date.
TEST_F(EntryEditTooLargeTest, TheDateEditorWritesOnlyTheDate) {
    bindEntrySheets(shell.screens().bindings());
    const std::string id = addEntry("Written before. ");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    editor->entryField->setSelectedRange({16, 0});
    const std::string pasted(4000, 'p');
    paste(pasted);
    editor->openDate();
    settle();
    EXPECT_TRUE(alertTitles().empty());
    auto* sheet =
        dynamic_cast<pf::ui::NavigationController*>(navigation->presentedViewController());
    ASSERT_TRUE(sheet);
    auto date = std::dynamic_pointer_cast<FullDateViewController>(sheet->viewControllers().front());
    ASSERT_TRUE(date);
    advance(86400);
    date->didSelectRowAtIndexPath(date->tableView(), {0, 0});  // "now"
    const pf::Date chosen = date->changedDate();
    ASSERT_NE(chosen, pf::Date(383832000.0));
    date->handleBack();
    settle();
    EXPECT_TRUE(alertTitles().empty());
    EXPECT_FALSE(navigation->presentedViewController());
    auto disk = onDisk(id);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->string(), "Written before. ");
    // Entry files keep whole seconds.
    EXPECT_NEAR(disk->creationDate().timeIntervalSince(chosen), 0, 1);
    EXPECT_EQ(editor->entryField->text(), "Written before. " + pasted);

    editor->entryField->selectAll();
    typeText("Short enough.");
    editor->showEntryDisplay();
    settle();
    EXPECT_TRUE(alertTitles().empty());
    disk = onDisk(id);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->string(), "Short enough.");
    EXPECT_NEAR(disk->creationDate().timeIntervalSince(chosen), 0, 1)
        << "the editor's save keeps the date written";
}

// Keys pressed one after another, at a typing pace, through the periodic save that fails: every
// key reaches the text; the failure is told once typing pauses, and at Done.
TEST_F(EntryEditTooLargeTest, TypingThroughAFailingPeriodicSaveLosesNoKey) {
    const std::string id = addEntry("Typed on and on. ");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    editor->entryField->setSelectedRange({17, 0});
    const std::string pasted(kLimit, 'p');
    paste(pasted);
    std::string typed;
    for (int i = 0; i < 2 * EntryEditController::kAutoSaveInterval + 10; ++i) {
        const std::string key(1, char('a' + i % 26));
        ASSERT_TRUE(pressKey(key)) << "key " << i << " went nowhere";
        typed += key;
        advance(0.25);
    }
    EXPECT_EQ(editor->entryField->text(), "Typed on and on. " + pasted + typed);
    EXPECT_TRUE(alertTitles().empty()) << "nothing comes up between two keys";
    EXPECT_EQ(diskText(id), "Typed on and on. ");

    pause();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Entry too large to save"});
    picture(*window, "periodic-save-failure-told-on-a-pause");
    answerOk();
    ASSERT_TRUE(pressKey("!"));
    EXPECT_EQ(editor->entryField->text(), "Typed on and on. " + pasted + typed + "!");

    // Done tells its own failure, once.
    editor->showEntryDisplay();
    settle();
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Entry too large to save"});
    answerOk();
    pause();
    EXPECT_TRUE(alertTitles().empty());
    EXPECT_EQ(topEditor(), editor);
}

// A new entry whose final save is refused stays new: its first save that works is still its
// first, and what a new entry gets then it gets.
TEST_F(EntryEditTooLargeTest, ANewEntryWhoseFinalSaveFailsStaysNew) {
    auto editor = addEntryFromShell("Timeline");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->isNewEntry());
    const std::string id = editor->getJournalEntryFile()->uuid();
    paste(std::string(4000, 'p'));
    for (auto leave : {&EntryEditController::showEntryDisplay, &EntryEditController::newEntry}) {
        (editor.get()->*leave)();
        settle();
        EXPECT_EQ(alertTitles(), std::vector<std::string>{"Entry too large to save"});
        answerOk();
        EXPECT_TRUE(editor->isNewEntry());
        EXPECT_EQ(editor->getJournalEntryFile()->uuid(), id);
    }
    editor->entryField->selectAll();
    typeText("Short enough.");
    editor->showEntryDisplay();
    settle();
    EXPECT_TRUE(alertTitles().empty());
    EXPECT_FALSE(editor->isNewEntry());
    EXPECT_EQ(diskText(id), "Short enough.");
}

// The phone with the real entry lists: "Tagged Entries", "+", Back, Back and Delete with text too
// large to save leave the text in the editor, on the stack.
class EntryEditTooLargeListsTest : public EntryEditTooLargeTest {
  protected:
    EntryEditTooLargeListsTest() {
        ShellScreens::Bindings& b = shell.screens().bindings();
        b.entriesList = [](std::optional<int> year, std::optional<std::string> tag, bool starred) {
            return EntriesViewController::initWithYear(year, std::move(tag), starred);
        };
        bindTagScreens(b);
    }
    std::shared_ptr<EntriesViewController> topList() {
        return std::dynamic_pointer_cast<EntriesViewController>(
            navigation->viewControllers().back());
    }
};

TEST_F(EntryEditTooLargeListsTest, NoWayOutOfTheEditorDropsTheText) {
    const std::string id = addEntry("Written before. ", pf::Date(383832000.0), false, {"Trip"});
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    editor->entryField->setSelectedRange({16, 0});
    const std::string pasted(4000, 'p');
    paste(pasted);
    const std::vector<std::string> stack = stackTitles();

    struct Step {
        const char* name;
        std::function<void()> act;
    } steps[] = {
        {"Tagged Entries", [&] { editor->showAllWithTag("Trip"); }},
        {"+", [&] { editor->newEntry(); }},
        {"Back", [&] { editor->handleBack(); }},
        {"Back again", [&] { editor->handleBack(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        settle();
        EXPECT_EQ(alertTitles(), std::vector<std::string>{"Entry too large to save"});
        answerOk();
        EXPECT_EQ(stackTitles(), stack);
        EXPECT_EQ(topEditor(), editor);
        EXPECT_EQ(editor->entryField->text(), "Written before. " + pasted);
    }
    // Delete asks first; without the person's word the entry stays as it is.
    editor->deleteEntry(editor->editDeleteBtn.get());
    settle();
    ASSERT_TRUE(pf::ui::AlertPresentation::answer("Cancel"));
    settle();
    EXPECT_EQ(topEditor(), editor);
    EXPECT_EQ(editor->entryField->text(), "Written before. " + pasted);
    EXPECT_EQ(diskText(id), "Written before. ");
    pf::Error error;
    EXPECT_FALSE(editor->writeHeldEntry(&error)) << "the text is still the editor's to write";
}

// The tag's list pushed over the editor rebuilds the stack on "+" or a row: an editor whose held
// entry cannot be written then (saves failing since) is kept, and "+" brings it back with its
// entry and the save's error instead of a new entry.
TEST_F(EntryEditTooLargeListsTest, TheTagListKeepsAnEditorItCannotWrite) {
    const std::string id = addEntry("Written before. ", pf::Date(383832000.0), false, {"Trip"});
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    editor->showAllWithTag("Trip");
    settle();
    ASSERT_TRUE(alertTitles().empty());
    auto list = topList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->isLoadedFromEntry());
    // A value that reaches the editor while the list is up (a place, the weather), and saves
    // that fail from then on.
    editor->toggleStarred();
    breakSaving();
    list->addEntry();
    settle();
    EXPECT_EQ(alertTitles().size(), 1u);
    while (pf::ui::AlertPresentation::answer("Ok")) {
        settle();
    }
    EXPECT_EQ(topEditor(), editor);
    EXPECT_EQ(editor->getJournalEntryFile()->uuid(), id);
    EXPECT_TRUE(editor->getJournalEntryFile()->isStarred());
    mendSaving();
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Menu", "Tags", "editor"}));
    editor->showEntryDisplay();
    settle();
    ASSERT_TRUE(onDisk(id));
    EXPECT_TRUE(onDisk(id)->isStarred());
}

// Back after a while away with the start screen set: the start screen would take the editor and
// the text it could not write, so the editor stays.
TEST_F(EntryEditTooLargeTest, TheStartScreenDoesNotTakeAnEditorItCannotWrite) {
    SettingsManager::setStartValue("startmenu");
    const std::string id = addEntry("Written before. ");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    editor->entryField->setSelectedRange({16, 0});
    const std::string pasted(4000, 'p');
    paste(pasted);
    shell.didEnterBackground();
    advance(3600);
    shell.didBecomeActive();
    settle();
    EXPECT_EQ(topEditor(), editor);
    EXPECT_EQ(editor->entryField->text(), "Written before. " + pasted);

    // Shortened, it is written, and the next return goes to the start screen.
    editor->entryField->selectAll();
    typeText("Short enough.");
    shell.didEnterBackground();
    advance(3600);
    shell.didBecomeActive();
    settle();
    EXPECT_EQ(stackTitles(), std::vector<std::string>{"Menu"});
    EXPECT_EQ(diskText(id), "Short enough.");
}

}  // namespace

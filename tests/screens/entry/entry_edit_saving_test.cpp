// The editor's saving on a real journal: the load roads with saves that work or fail, the
// callers of the save and what follows them, the delete check, hashtags into tags, deletion
// from the editor and from elsewhere, and the safety save when the editor or the application
// goes away.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "EditorScene.h"
#include "platform/ui/Application.h"

namespace {

using edittest::EditorTest;

// Tests here drive a live editor and then compare up to three views of one entry: the text field,
// the entry object the editor holds, and the file read back from disk. A save has worked when all
// three agree; text that differs only on disk is typing still waiting to be written. Most editor
// steps are followed by settle(), so that what they set going has run before the checks.
class EntryEditSavingTest : public EditorTest {
  protected:
    std::string diskText(const std::string& uuid) {
        auto file = onDisk(uuid);
        return file ? file->string() : "<none>";
    }
    // Answers the newest alert or sheet by button title.
    bool answer(const std::string& title) {
        // The result is kept before settling, and the settling lets whatever the button starts,
        // such as a save or a pop, finish before the caller checks. False means no shown question
        // took the title, which a loop can use to close alerts until none is left.
        bool answered = pf::ui::AlertPresentation::answer(title);
        settle();
        return answered;
    }
};

// ---- the load roads ----

TEST_F(EntryEditSavingTest, LoadRoadsWithSavesThatWorkOrFail) {
    // "another" loads a second entry, "nil" asks for a new one, and "same" hands in the shown
    // entry again. Only the first two have to write the shown entry before they can replace it.
    struct Case {
        const char* road;
        bool failing;
    };
    const Case cases[] = {{"another", false}, {"another", true}, {"nil", false},
                          {"nil", true},      {"same", false},   {"same", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.road) + (c.failing ? " failing" : " ok"));
        const std::string a = addEntry("First entry.");
        const std::string b = addEntry("Second entry.");
        auto editor = editFromShell(a);
        ASSERT_TRUE(editor);
        ASSERT_EQ(editor->entryField->text(), "First entry.");
        typeText(" More");
        const std::string road = c.road;
        // Read before saving is broken and after " More" was typed but not written. On the "same"
        // road this is therefore an older copy, with "First entry." as its text, and loading it
        // must not undo the typing. The "nil" road leaves it unused.
        auto incoming = road == "another" ? file(b) : file(a);
        if (c.failing) {
            // Saving breaks only after both entries are on disk and the typing is done, so the
            // first write that can fail is the one made by the load itself.
            breakSaving();
        }
        if (road == "nil") {
            editor->newEntry();
        } else {
            editor->updateControllerWithEntryFile(incoming, false, false);
        }
        settle();
        // Mended before the checks, because the pop at the end of the pass has to be able to write
        // what the failed load left behind.
        if (c.failing) {
            mendSaving();
        }
        // Broken saving goes unnoticed on the "same" road, which writes nothing: "another" failing
        // gives true here, "same" failing gives false and so expects no alert.
        const bool failedLoad = c.failing && road != "same";
        EXPECT_EQ(!shownAlertTitle().empty(), failedLoad)
            << "an alert of the failure, and only then";
        if (failedLoad) {
            EXPECT_TRUE(answer("Ok"));
            // The shown entry stays, with what was typed, and is written later.
            EXPECT_EQ(editor->getJournalEntryFile()->uuid(), a);
            EXPECT_EQ(editor->entryField->text(), "First entry. More");
            EXPECT_EQ(diskText(a), "First entry.");
            // The failed load must leave the change marked as unwritten; the pop at the end of the
            // pass then brings "First entry. More" to disk.
            EXPECT_TRUE(editor->hasUnwrittenChanges());
        } else if (road == "same") {
            // Nothing written; the typing survives the reload.
            EXPECT_EQ(diskText(a), "First entry.");
            EXPECT_EQ(editor->entryField->text(), "First entry. More");
            EXPECT_EQ(editor->getJournalEntryFile()->string(), "First entry. More");
            // The reload clears this flag even though the kept typing has not reached the disk
            // yet, so it says nothing about whether a write is due.
            EXPECT_FALSE(editor->textChangedSinceLastHashtagConversion());
        } else {
            EXPECT_EQ(diskText(a), "First entry. More");
            const auto& shown = editor->getJournalEntryFile();
            if (road == "another") {
                EXPECT_EQ(shown->uuid(), b);
                EXPECT_EQ(editor->entryField->text(), "Second entry.");
                EXPECT_FALSE(editor->isNewEntry());
            } else {
                EXPECT_NE(shown->uuid(), a);
                EXPECT_EQ(editor->entryField->text(), "");
                EXPECT_TRUE(editor->isNewEntry());
                EXPECT_FALSE(exists(shown->uuid())) << "a new entry is not written on opening";
            }
            EXPECT_FALSE(editor->entryHasBeenDeleted());
            EXPECT_FALSE(editor->textChangedSinceLastHashtagConversion());
        }
        // Whatever happened, leaving writes what is on screen.
        const std::string shownId = editor->getJournalEntryFile()->uuid();
        const std::string shownText = editor->entryField->text();
        navigation->popViewController(false);
        settle();
        if (!shownText.empty()) {
            EXPECT_EQ(diskText(shownId), shownText);
        } else {
            EXPECT_FALSE(exists(shownId));
        }
    }
}

// The file is handed over while the editor has no view, so it is held as pending; pushing the
// editor loads the view, which renders the file and clears the pending mark.
TEST_F(EntryEditSavingTest, AFileHandedInBeforeTheViewIsShownWhenTheViewLoads) {
    const std::string a = addEntry("Pending entry.", pf::Date(383832000.0), true, {"Keep"});
    // Blank text is the edge case. Loading another file over such an entry discards it, star and
    // tags or not, but opening it and popping the editor must leave it on disk.
    const std::string blank = addEntry("  \n", pf::Date(383832000.0), true, {"Starred"});
    for (const std::string& id : {a, blank}) {
        auto editor = std::make_shared<EntryEditController>(std::string("Timeline"));
        editor->updateControllerWithEntryFile(file(id), false, false);
        EXPECT_TRUE(editor->entryFileNeedsToBeRendered());
        navigation->pushViewController(editor, false);
        settle();
        EXPECT_FALSE(editor->entryFileNeedsToBeRendered());
        EXPECT_EQ(editor->getJournalEntryFile()->uuid(), id);
        EXPECT_EQ(editor->entryField->text(), file(id)->string());
        // Opening an entry that holds only a star and tags does not discard it.
        EXPECT_TRUE(exists(id));
        EXPECT_FALSE(editor->entryHasBeenDeleted());
        navigation->popViewController(false);
        settle();
        EXPECT_TRUE(exists(id));
    }
}

TEST_F(EntryEditSavingTest, APendingNewFileWithTextIsShownAndWrittenOnlyOnceTyped) {
    // A new entry with text handed in before the view exists (as a URL with text does).
    auto handed = VLJournalEntryFile::emptyJournalEntry();
    handed->setString("From a link.");
    auto editor = std::make_shared<EntryEditController>(std::string("Timeline"));
    // The second argument is true for an entry that is new and has no file yet; loads of entries
    // already on disk pass false.
    editor->updateControllerWithEntryFile(handed, true, false);
    // Saving is broken just while the view loads, so that a write made on opening would show
    // itself as an alert in the check below.
    breakSaving();
    navigation->pushViewController(editor, false);
    settle();
    mendSaving();
    EXPECT_TRUE(shownAlertTitle().empty()) << "nothing was written, so nothing failed";
    EXPECT_EQ(editor->entryField->text(), "From a link.");
    EXPECT_FALSE(exists(handed->uuid()));
    // Typing is what makes the entry worth writing: the pop then saves the handed-in words
    // together with the typed ones.
    typeText(" And more.");
    navigation->popViewController(false);
    settle();
    EXPECT_EQ(diskText(handed->uuid()), "From a link. And more.");
}

// ---- the delete check ----

TEST_F(EntryEditSavingTest, LoadingAnotherFileDiscardsABlankEntryOnly) {
    // `prepare` brings the entry to the state under test and `savedFirst` gives it a file
    // beforehand. The cases draw the line for what counts as content: words, a place or a photo
    // keep a blank entry, while a star and tags do not.
    struct Case {
        const char* name;
        std::function<void(EntryEditController&)> prepare;
        bool savedFirst;
        bool discarded;
    };
    auto blankText = [this](EntryEditController&) { typeText("  \n\n \t"); };
    const Case cases[] = {
        {"new, spaces and newlines", blankText, false, true},
        {"saved once, then emptied", blankText, true, true},
        {"new, a star and tags but blank",
         [&](EntryEditController& e) {
             blankText(e);
             e.getJournalEntryFile()->setIsStarred(true);
             e.getJournalEntryFile()->setTags(std::vector<std::string>{"Trip"});
         },
         true, true},
        {"new, blank with a place",
         [&](EntryEditController& e) {
             blankText(e);
             e.getJournalEntryFile()->setLocation(
                 pf::Value::Dictionary{{"Locality", pf::Value("Oslo")}});
         },
         false, false},
        {"new, blank with a photo",
         [&](EntryEditController& e) {
             blankText(e);
             e.getJournalEntryFile()->setContentOfAttachment(pf::Value::Data(64, 0xff), "photo");
         },
         false, false},
        {"new, with words", [this](EntryEditController&) { typeText("Words"); }, false, false},
    };
    const std::string other = addEntry("Another entry.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = addEntryFromShell("Timeline");
        ASSERT_TRUE(editor);
        const std::string id = editor->getJournalEntryFile()->uuid();
        // With a file already on disk, discarding has to delete it; without one, discarding just
        // means that nothing gets written. The draft is removed again through the field, as a
        // person would do it, so the editor sees the change.
        if (c.savedFirst) {
            typeText("Draft");
            editor->saveEntryWithDeleteCheck(false, false, nullptr);
            ASSERT_TRUE(exists(id));
            editor->entryField->selectAll();
            editor->entryField->deleteBackward();
        }
        c.prepare(*editor);
        editor->updateControllerWithEntryFile(file(other), false, false);
        settle();
        EXPECT_EQ(editor->getJournalEntryFile()->uuid(), other);
        // This holds in both directions. A kept case such as "blank with a place" was never saved,
        // so its file can exist now only because the load wrote it before switching.
        EXPECT_EQ(exists(id), !c.discarded);
        journal.waitForIndexing();
        // A discarded entry may keep its index row as long as the row is marked deleted, so both
        // no row and a deleted row count as gone. The index is waited for first, as it catches up
        // after the file changes.
        EXPECT_EQ(row(id) != nullptr && !row(id)->isEntryDeletedValue(), !c.discarded);
        navigation->setViewControllers({root}, false);
        settle();
        EXPECT_EQ(exists(id), !c.discarded) << "nothing written back on leaving";
    }
}

// Here the blank entry is replaced by a new one instead of by a file. It was never written, so the
// index must hold no row for it at all, not even one marked deleted.
TEST_F(EntryEditSavingTest, NewEntryFromABlankUnsavedOneLeavesNone) {
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    const std::string first = editor->getJournalEntryFile()->uuid();
    typeText("   ");
    editor->newEntry();
    settle();
    const std::string second = editor->getJournalEntryFile()->uuid();
    EXPECT_NE(first, second);
    EXPECT_FALSE(exists(first));
    EXPECT_FALSE(row(first));
    EXPECT_TRUE(editor->isNewEntry());
}

// ---- the callers ----

TEST_F(EntryEditSavingTest, CallersOfTheSaveAndTheStepAfterIt) {
    SettingsManager::setShouldConvertHashtags(false);
    std::vector<std::string> steps;
    // Each hand-off notes whether the entry was on disk, as typed, when it was taken.
    auto note = [this, &steps](const std::string& name) {
        // The name is captured by value because the returned function outlives this call; `steps`
        // is captured by reference, so that all the hand-offs add to one list.
        return [this, &steps, name](EntryEditController& editor) {
            const auto& shown = editor.getJournalEntryFile();
            auto disk = onDisk(shown->uuid());
            steps.push_back(
                name + (disk && disk->string() == shown->string() ? " after write" : " unwritten"));
        };
    };
    auto& seams = EntryEditSeams::shared();
    seams.photoSheet = note("photo");
    seams.dateEditor = note("date");
    seams.shareScreen = note("share");
    seams.tagSelection = note("tags");
    // This hand-off also receives the tag, so it cannot take the result of `note` directly and
    // builds one on each call.
    seams.tagEntries = [note](EntryEditController& editor, const std::string&) {
        note("tag entries")(editor);
    };

    // `goesOnAfterError` is true for the date alone: its step follows even when the save failed,
    // and without an alert. The other callers stop at the error and show it.
    struct Caller {
        const char* name;
        std::function<void(EntryEditController&)> act;
        bool goesOnAfterError;
    };
    const Caller callers[] = {
        {"photo", [](EntryEditController& e) { e.setPicture(); }, false},
        {"date", [](EntryEditController& e) { e.openDate(); }, true},
        {"share", [](EntryEditController& e) { e.sendEntry(); }, false},
        {"tags", [](EntryEditController& e) { e.showTagSelectionView(); }, false},
        {"tag entries", [](EntryEditController& e) { e.showAllWithTag("Trip"); }, false},
        {"done", [](EntryEditController& e) { e.showEntryDisplay(); }, false},
        {"back", [](EntryEditController& e) { e.handleBack(); }, false},
    };
    for (bool failing : {false, true}) {
        for (const Caller& caller : callers) {
            SCOPED_TRACE(std::string(caller.name) + (failing ? " failing" : " ok"));
            // Both records are emptied for each pass; a reader left from an earlier "done" would
            // otherwise satisfy the check for this one.
            steps.clear();
            reader.reset();
            const std::string id = addEntry("Caller entry.");
            auto editor = editFromShell(id);
            ASSERT_TRUE(editor);
            typeText(" Typed");
            if (failing) {
                breakSaving();
            }
            caller.act(*editor);
            settle();
            if (failing) {
                mendSaving();
            }
            const std::string name = caller.name;
            const bool leaves = name == "done" || name == "back";
            const bool stepTaken = !failing || caller.goesOnAfterError;
            EXPECT_EQ(!shownAlertTitle().empty(), failing && !caller.goesOnAfterError);
            // Closes alerts until none takes "Ok", so that no open one covers the editor in the
            // next pass.
            while (answer("Ok")) {
            }
            if (leaves) {
                const bool popped = topEditor() != editor;
                // "done" and "back" have no hand-off to record; their step is leaving the editor,
                // so after a failed save it must still be on top with the typing in it.
                EXPECT_EQ(popped, stepTaken);
                if (name == "done" && stepTaken) {
                    ASSERT_TRUE(reader);
                    EXPECT_EQ(reader->shown, id);
                    EXPECT_EQ(navigation->viewControllers().back(), reader);
                }
            } else {
                // A step that must not happen is written as a single empty string, and an empty
                // `steps` is turned into the same below. "photo" gives "photo after write" when
                // saving works and "" when it fails; "date" gives "date unwritten" on failure.
                const std::vector<std::string> expected = {
                    stepTaken ? name + (failing ? " unwritten" : " after write") : ""};
                EXPECT_EQ(steps.empty() ? std::vector<std::string>{""} : steps, expected);
            }
            EXPECT_EQ(diskText(id), failing ? "Caller entry." : "Caller entry. Typed");
            EXPECT_TRUE(exists(id)) << "no caller but loading deletes";
            navigation->setViewControllers({root}, false);
            settle();
            // Even where the caller's save failed, the typing stayed in the editor, and taking the
            // stack back to its root writes it now that saving is mended.
            EXPECT_EQ(diskText(id), "Caller entry. Typed") << "written when left at last";
        }
    }
}

// The counter rises with each change, and the 75th writes and sets it back to 0. Different letters
// show which write the file comes from: after 75 changes it holds 74 x and a y, the next 74 z are
// missing from it, and the w, change 150, brings them in.
TEST_F(EntryEditSavingTest, EverySeventyFifthChangeWritesOnce) {
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    const std::string id = editor->getJournalEntryFile()->uuid();
    typeCharacters(74);
    EXPECT_EQ(editor->autoSaveCounter(), 74);
    EXPECT_FALSE(exists(id));
    typeCharacters(1, 'y');
    EXPECT_EQ(editor->autoSaveCounter(), 0);
    EXPECT_EQ(onDisk(id)->string(), std::string(74, 'x') + "y");
    typeCharacters(74, 'z');
    EXPECT_EQ(onDisk(id)->string(), std::string(74, 'x') + "y") << "no second write before 150";
    typeCharacters(1, 'w');
    EXPECT_EQ(onDisk(id)->string(), std::string(74, 'x') + "y" + std::string(74, 'z') + "w");
    // Beginning or ending editing starts the count again.
    typeCharacters(10);
    // Ten changes are counted when editing ends. The three typed after it begins again must give
    // 3, not 13.
    editor->entryField->resignFirstResponder();
    EXPECT_EQ(editor->autoSaveCounter(), 0);
    editor->entryField->becomeFirstResponder();
    typeCharacters(3);
    EXPECT_EQ(editor->autoSaveCounter(), 3);
}

// ---- hashtags ----

TEST_F(EntryEditSavingTest, HashtagsBecomeTagsOnTheFinalSave) {
    SettingsManager::setShouldConvertHashtags(true);
    // The tag "Trip" and the hashtag "#trip" differ in case on purpose: matching ignores case, so
    // neither "#trip" nor the later "#TRIP" is offered as new.
    const std::string id = addEntry("Old text #trip", pf::Date(383832000.0), false, {"Trip"});
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    typeText(" to #Zermatt and #alps then #TRIP");
    // The second flag marks the final save, the one that looks for hashtags. With new ones found
    // it stops at the question, and the file keeps its old text until a button is chosen.
    editor->saveEntryWithDeleteCheck(false, true, nullptr);
    settle();
    ASSERT_EQ(shownAlertTitle(), "New Hashtags Detected");
    auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(shownPresentation());
    EXPECT_EQ(alert->message, "Zermatt\nalps") << "text order; a tag the entry has is no news";
    EXPECT_EQ(diskText(id), "Old text #trip") << "the alert holds the save";
    EXPECT_TRUE(answer("Create Tags"));
    auto disk = onDisk(id);
    EXPECT_EQ(disk->string(), "Old text #trip to #Zermatt and #alps then #TRIP");
    // New tags follow those the entry had, spelled as in the text, and the hashtags themselves
    // stay in the text.
    EXPECT_EQ(disk->tags(), (std::vector<std::string>{"Trip", "Zermatt", "alps"}));
    // No change since: the next final save asks nothing.
    editor->saveEntryWithDeleteCheck(false, true, nullptr);
    settle();
    EXPECT_EQ(shownAlertTitle(), "");
}

TEST_F(EntryEditSavingTest, IgnoreSavesTheTextWithoutTagsAndTheSettingTurnsItOff) {
    for (bool convert : {true, false}) {
        SCOPED_TRACE(convert ? "conversion on" : "conversion off");
        SettingsManager::setShouldConvertHashtags(convert);
        const std::string id = addEntry("Plain.");
        auto editor = editFromShell(id);
        ASSERT_TRUE(editor);
        typeText(" #Hike");
        std::vector<std::string> handled;
        // The handler gets a null error on success. It notes each call, so the comparison with a
        // one-element list also proves that it ran once and not a second time after the alert.
        editor->saveEntryWithDeleteCheck(false, true, [&](const pf::Error* error) {
            handled.push_back(error ? "error" : "saved");
        });
        settle();
        if (convert) {
            EXPECT_EQ(shownAlertTitle(), "New Hashtags Detected");
            EXPECT_TRUE(handled.empty()) << "the handler waits for the answer";
            EXPECT_TRUE(answer("Ignore"));
        } else {
            EXPECT_EQ(shownAlertTitle(), "");
        }
        EXPECT_EQ(handled, std::vector<std::string>{"saved"});
        EXPECT_EQ(diskText(id), "Plain. #Hike");
        // The entry has no tag list at all, which is different from having an empty one.
        EXPECT_FALSE(onDisk(id)->tags().has_value());
        navigation->setViewControllers({root}, false);
        settle();
    }
}

// ---- deleting ----

TEST_F(EntryEditSavingTest, TheDeleteSheetRemovesTheEntryAndNothingWritesItBack) {
    const std::string id = addEntry("To be deleted.");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    typeText(" Typed");
    editor->deleteEntry(editor->editDeleteBtn.get());
    settle();
    // Cancelling first shows that the sheet alone deletes nothing and that it can be put up again.
    EXPECT_TRUE(answer("Cancel"));
    EXPECT_TRUE(exists(id));
    editor->deleteEntry(editor->editDeleteBtn.get());
    settle();
    EXPECT_TRUE(answer("Delete Entry"));
    EXPECT_FALSE(exists(id));
    journal.waitForIndexing();
    // The row may be gone or may remain marked as deleted; a live row is what must not be left.
    EXPECT_FALSE(row(id) && !row(id)->isEntryDeletedValue());
    EXPECT_NE(topEditor(), editor) << "the phone leaves the deleted entry";
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    // A later save reports success and writes nothing.
    std::vector<std::string> handled;
    editor->saveEntryWithDeleteCheck(
        false, true, [&](const pf::Error* error) { handled.push_back(error ? "error" : "ok"); });
    // Posted while the test still holds the editor, which gives its safety save a chance to bring
    // the entry back. The typed " Typed" was unwritten at deletion and must be given up with it.
    pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationWillTerminateNotification);
    EXPECT_EQ(handled, std::vector<std::string>{"ok"});
    EXPECT_FALSE(exists(id));
}

TEST_F(EntryEditSavingTest, DeletingAnEntryNeverSavedLeavesNothingBehind) {
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    const std::string id = editor->getJournalEntryFile()->uuid();
    typeText("Not worth keeping.");
    editor->deleteEntry(editor->editDeleteBtn.get());
    settle();
    EXPECT_TRUE(answer("Delete Entry"));
    EXPECT_NE(topEditor(), editor);
    // The test's own pointer keeps the editor alive after the pop, so its state can still be asked
    // for. The deleted mark is needed although no file existed, because the typed text would
    // otherwise be written on leaving.
    EXPECT_TRUE(editor->entryHasBeenDeleted());
    EXPECT_FALSE(exists(id)) << "the pop's safety save writes nothing";
}

TEST_F(EntryEditSavingTest, AFailedDeletionShowsTheErrorAndTheEditorStays) {
    const std::string id = addEntry("Stays.");
    // Replaces the removal of the file with one that fails: it returns false and fills in the
    // error if the caller wants one. The error's description is what the alert shows as its title.
    EntryEditSeams::shared().deleteFileBlock = [](const pf::URL& url, pf::Error* error) {
        if (error) {
            *error = pf::Error("NSCocoaErrorDomain", 513, "The entry could not be deleted",
                               "You do not have permission to remove " + url.lastPathComponent());
        }
        return false;
    };
    // Two sheets lead to deletion: the one of the delete button, and the one that going back puts
    // up when the text has been emptied. Both must treat a failure alike.
    for (const char* road : {"delete button", "empty sheet"}) {
        SCOPED_TRACE(road);
        auto editor = editFromShell(id);
        ASSERT_TRUE(editor);
        if (std::string(road) == "delete button") {
            editor->deleteEntry(editor->editDeleteBtn.get());
            settle();
            EXPECT_TRUE(answer("Delete Entry"));
        } else {
            editor->entryField->selectAll();
            editor->entryField->deleteBackward();
            editor->handleBack();
            settle();
            EXPECT_TRUE(answer("Delete"));
        }
        EXPECT_EQ(shownAlertTitle(), "The entry could not be deleted");
        EXPECT_TRUE(answer("Ok"));
        EXPECT_TRUE(exists(id));
        EXPECT_EQ(topEditor(), editor);
        // The mark may be set only once the file is really gone: an entry marked deleted is no
        // longer written, so marking it here would lose whatever is typed next.
        EXPECT_FALSE(editor->entryHasBeenDeleted());
        // The second road has emptied the field. The words are put back and the change is noted by
        // hand, so that leaving writes "Stays." and not an empty text.
        editor->entryField->setText("Stays.");
        editor->noteEntryTextChange();
        navigation->setViewControllers({root}, false);
        settle();
    }
}

TEST_F(EntryEditSavingTest, TheEmptyEntrySheet) {
    // Covers each button both for an entry with a file and for one without, and for the first also
    // a dismissal that chooses nothing.
    struct Case {
        const char* answer;  // "" dismisses it without a button
        bool savedBefore;
    };
    const Case cases[] = {
        {"Delete", false}, {"Delete", true}, {"Save", false}, {"Save", true}, {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.savedBefore ? " saved before" : " never saved"));
        auto editor = addEntryFromShell("Timeline");
        ASSERT_TRUE(editor);
        const std::string id = editor->getJournalEntryFile()->uuid();
        if (c.savedBefore) {
            typeText("Gone soon");
            editor->saveEntryWithDeleteCheck(false, false, nullptr);
            editor->entryField->selectAll();
            editor->entryField->deleteBackward();
        }
        // Whitespace alone still counts as empty, so the sheet must come up for it.
        typeText(" \n ");
        editor->handleBack();
        settle();
        auto sheet = std::dynamic_pointer_cast<pf::ui::ActionSheet>(shownPresentation());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title, "Entry is empty");
        EXPECT_EQ(sheet->tag(), EntryEditController::kEmptyEntrySheetTag);
        // An entry saved before still has its file with "Gone soon" at this point, and one never
        // saved has none, so dismissing the sheet can leave everything as it was.
        EXPECT_EQ(exists(id), c.savedBefore) << "the question comes before any write";
        const std::string answerTitle = c.answer;
        if (answerTitle.empty()) {
            // Index -1 stands for no button. The editor must stay open and the older text must
            // stay on disk.
            sheet->dismissWithClickedButtonIndex(-1, false);
            settle();
            EXPECT_EQ(topEditor(), editor);
            EXPECT_EQ(onDisk(id)->string(), "Gone soon") << "nothing changed";
            EXPECT_FALSE(editor->entryHasBeenDeleted());
        } else {
            EXPECT_TRUE(answer(answerTitle));
            EXPECT_NE(topEditor(), editor);
            // The answer alone decides, whatever was there before: "Save" gives even a blank,
            // never saved entry a file, and "Delete" removes an existing one.
            EXPECT_EQ(exists(id), answerTitle == "Save");
        }
        navigation->setViewControllers({root}, false);
        settle();
    }
}

// ---- elsewhere ----

TEST_F(EntryEditSavingTest, DeletedElsewhereIsNeverWrittenBack) {
    const std::string id = addEntry("Deleted elsewhere.");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    typeText(" Typed");
    // The deletion goes through the shell and not the editor, which has to learn of it from
    // outside. Settling before and after the indexing lets the news arrive by either way before
    // the checks.
    shell.deleteEntryForUUID(id);
    settle();
    journal.waitForIndexing();
    settle();
    EXPECT_TRUE(editor->entryHasBeenDeleted());
    EXPECT_NE(topEditor(), editor) << "the phone pops the editor";
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "and only the editor";
    pf::NotificationCenter::defaultCenter().post(
        pf::ui::kApplicationDidEnterBackgroundNotification);
    // Neither the background notice above nor this direct final save may recreate the file,
    // although " Typed" was never written.
    editor->saveEntryWithDeleteCheck(false, true, nullptr);
    EXPECT_FALSE(exists(id));
}

TEST_F(EntryEditSavingTest, AnotherWritersChangeSurvivesTheNextSave) {
    const std::string id = addEntry("Star me.");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    // Unwritten typing: the text stays ours, the star theirs.
    typeText(" Typed");
    // The star is written to the file while the editor holds unwritten text. The editor has to
    // take over the star and keep its own text, or its next save would put one of the two back to
    // the older state.
    shell.starEntryForUUID(id);
    journal.waitForIndexing();
    settle();
    EXPECT_TRUE(editor->getJournalEntryFile()->isStarred());
    EXPECT_TRUE(editor->editStarBtn->isSelected());
    EXPECT_EQ(editor->entryField->text(), "Star me. Typed");
    editor->saveEntryWithDeleteCheck(false, false, nullptr);
    EXPECT_TRUE(onDisk(id)->isStarred());
    EXPECT_EQ(onDisk(id)->string(), "Star me. Typed");
    // Nothing unwritten: their text is taken as well.
    auto theirs = file(id);
    theirs->setString("Changed by a sync.");
    ASSERT_TRUE(journal.index()->saveEntryFile(*theirs));
    journal.waitForIndexing();
    settle();
    EXPECT_EQ(editor->entryField->text(), "Changed by a sync.");
    editor->saveEntryWithDeleteCheck(false, false, nullptr);
    EXPECT_EQ(onDisk(id)->string(), "Changed by a sync.");
    EXPECT_TRUE(onDisk(id)->isStarred());
}

// ---- the safety save ----

TEST_F(EntryEditSavingTest, LeavingAnyOtherWayWritesWhatWasTyped) {
    const std::string thirty = "Thirty characters of writing!!";
    // Thirty changes stay well below the 75 at which typing saves by itself, so a file found after
    // leaving can only come from the road taken.
    ASSERT_EQ(thirty.size(), 30u);
    // `asDone` defaults to false, so just the link's road sets it.
    struct Road {
        const char* name;
        std::function<void()> leave;
        bool asDone = false;  // the final save, as "Done" makes it
    };
    const Road roads[] = {
        {"background",
         [] {
             pf::NotificationCenter::defaultCenter().post(
                 pf::ui::kApplicationDidEnterBackgroundNotification);
         }},
        {"terminate",
         [] {
             pf::NotificationCenter::defaultCenter().post(
                 pf::ui::kApplicationWillTerminateNotification);
         }},
        // A link's route takes the editor away as "Done" would leave it.
        {"a vorlin URL", [this] { shell.handleOpenURL("vorlin://entries"); }, true},
        {"a pop of the stack", [this] { navigation->popToRootViewController(true); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        auto editor = addEntryFromShell();
        ASSERT_TRUE(editor);
        const std::string id = editor->getJournalEntryFile()->uuid();
        typeText(thirty);
        EXPECT_FALSE(exists(id));
        road.leave();
        settle();
        ASSERT_TRUE(exists(id));
        EXPECT_EQ(onDisk(id)->string(), thirty);
        // A safety save writes the text but leaves the entry counted as new; the final save ends
        // that. The link's road therefore expects false and the other three expect true.
        EXPECT_EQ(editor->isNewEntry(), !road.asDone) << "a final save or not";
        // The two notifications leave the editor on the stack, so it is taken off here before the
        // next road adds its own.
        navigation->setViewControllers({root}, false);
        settle();
    }
    // A blank entry never saved leaves nothing, whichever way.
    auto editor = addEntryFromShell();
    const std::string blank = editor->getJournalEntryFile()->uuid();
    // Two saves are tried on the blank entry, at termination and at the pop, and neither may
    // create a file.
    typeText("  ");
    pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationWillTerminateNotification);
    navigation->popToRootViewController(false);
    settle();
    EXPECT_FALSE(exists(blank));
}

// ---- the tablet ----

class EntryEditTabletSavingTest : public edittest::EditorScene<vltest::ui::InterfaceTest> {
  protected:
    // True asks the scene for the tablet, where the editor sits in a pane beside the list instead
    // of on the phone's stack.
    EntryEditTabletSavingTest() : EditorScene(true) {}
};

// The pane here records what it is told instead of showing it: the id to display after "done", and
// the neighbour to show after a deletion.
TEST_F(EntryEditTabletSavingTest, ThePaneIsToldWhatToShowAfterDoneAndDeletion) {
    // Oldest first: the neighbour of a deleted entry is the newer one, else the older.
    const std::string older = addEntry("Older.", pf::Date(383832000.0));
    const std::string middle = addEntry("Middle.", pf::Date(383832000.0 + 86400));
    const std::string newest = addEntry("Newest.", pf::Date(383832000.0 + 2 * 86400));
    auto editor = embedPaneEditor();
    editor->updateControllerWithEntryFile(file(middle), false, false);
    settle();
    typeText(" Typed");
    editor->showEntryDisplay();
    settle();
    EXPECT_EQ(recordingPane.displayed, std::vector<std::string>{middle});
    EXPECT_EQ(onDisk(middle)->string(), "Middle. Typed");
    // The passes build on each other. Deleting the middle entry names the newest, its newer
    // neighbour. Deleting the newest then finds nothing newer, and with the middle one gone the
    // next older is the oldest.
    for (const auto& [shown, neighbour] :
         std::vector<std::pair<std::string, std::string>>{{middle, newest}, {newest, older}}) {
        SCOPED_TRACE(shown);
        recordingPane.deleted.clear();
        editor->updateControllerWithEntryFile(file(shown), false, false);
        settle();
        editor->deleteEntry(editor->editDeleteBtn.get());
        settle();
        ASSERT_TRUE(pf::ui::AlertPresentation::answer("Delete Entry"));
        settle();
        EXPECT_EQ(recordingPane.deleted, std::vector<std::string>{neighbour});
        EXPECT_FALSE(exists(shown));
        // The next pass looks for a neighbour, so the index must first have taken in this
        // deletion, or the removed entry could be named.
        journal.waitForIndexing();
    }
    // Deleted elsewhere: nothing pops on the tablet, the pane hears of it with no neighbour.
    recordingPane.deleted.clear();
    editor->updateControllerWithEntryFile(file(older), false, false);
    settle();
    typeText(" Typed");
    shell.deleteEntryForUUID(older);
    journal.waitForIndexing();
    settle();
    EXPECT_TRUE(editor->entryHasBeenDeleted());
    // The list is checked for being non-empty before back() is used, and only the last report is
    // compared, so more than one report is accepted.
    ASSERT_FALSE(recordingPane.deleted.empty());
    EXPECT_EQ(recordingPane.deleted.back(), "nil");
    // The editor is still in the pane with " Typed" unwritten, so this is the moment at which a
    // safety save could bring the deleted entry back.
    pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationWillTerminateNotification);
    EXPECT_FALSE(exists(older));
}

}  // namespace

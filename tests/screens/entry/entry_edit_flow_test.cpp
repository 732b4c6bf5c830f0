// Flows through the editor and the real reader on a phone, over a journal of its own: a new
// entry from the shell to the reader, the reader's "Edit" and back, hashtags into tags on
// "Done", and a star set from the list while the entry is being written.
#include <gtest/gtest.h>

#include "EditorScene.h"
#include "VLCore/CoreData/VLTag.h"
#include "tests/support/ui/WebViewTest.h"

namespace {

// Runs the editor together with the real reader on one navigation stack and checks three things
// after each flow: which screens are on the stack, which entry the reader shows, and what the file
// on disk holds. Entries open through the shell, text is typed into the focused field, and
// showEntryDisplay acts as "Done". The screens change asynchronously, so settle comes between an
// action and the checks on it, and waitForIndexing comes before questions to the index.
class EntryEditFlowTest : public edittest::EditorScene<vltest::ui::WebViewTest> {
  protected:
    EntryEditFlowTest() : EditorScene(false, true) {}

    // Null when the top screen is not a reader. The stack must not be empty, as back() is called
    // on it unchecked.
    std::shared_ptr<EntryDisplayManagingController> topReader() {
        return std::dynamic_pointer_cast<EntryDisplayManagingController>(
            navigation->viewControllers().back());
    }
    // A missing reader, entry or uuid gives an empty string, so a comparison fails with a readable
    // message instead of a crash.
    std::string readerUUID() {
        auto reader = topReader();
        auto entry = reader ? reader->getCurrentEntry() : nullptr;
        return entry ? entry->uuid().value_or("") : "";
    }
};

TEST_F(EntryEditFlowTest, ANewEntryFromTheShellIsTypedAndRead) {
    SettingsManager::setShouldConvertHashtags(true);
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Menu", "Timeline", "editor"}));
    EXPECT_TRUE(editor->entryField->isFirstResponder());
    EXPECT_TRUE(editor->isNewEntry());
    // Taken while the editor is still on top, because "Done" puts the reader in its place.
    const std::string id = editor->getJournalEntryFile()->uuid();
    typeText("A first line.");
    editor->showEntryDisplay();
    settle();
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Menu", "Timeline", "reader"}));
    EXPECT_EQ(readerUUID(), id);
    EXPECT_EQ(onDisk(id)->string(), "A first line.");
}

TEST_F(EntryEditFlowTest, TheReadersEditThenDoneThenBackLandsOnTheList) {
    const std::string id = addEntry("Read me, then edit me.");
    auto list = std::make_shared<edittest::Screen>("Timeline");
    navigation->pushViewController(list, false);
    auto reader = shell.screens().makeEntryReader("Timeline");
    ShellScreens::role<ShellEntryReader>(reader.get(), "test")->updateControllerWithEntry(row(id));
    navigation->pushViewController(reader, false);
    settle();
    auto pager = topReader();
    ASSERT_TRUE(pager);
    pager->showEntryEdit();
    settle();
    auto editor = topEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Menu", "Timeline", "editor"}));
    EXPECT_EQ(editor->entryField->text(), "Read me, then edit me.");
    typeText(" Edited.");
    editor->showEntryDisplay();
    settle();
    EXPECT_EQ(stackTitles(), (std::vector<std::string>{"Menu", "Timeline", "reader"}));
    EXPECT_EQ(readerUUID(), id);
    EXPECT_EQ(onDisk(id)->string(), "Read me, then edit me. Edited.");
    // Looked up again, since the stack was rebuilt by the edit after pager was taken.
    topReader()->handleBack();
    settle();
    EXPECT_EQ(navigation->viewControllers().back(), list);
}

TEST_F(EntryEditFlowTest, AHashtagBecomesATagOnDone) {
    SettingsManager::setShouldConvertHashtags(true);
    for (const char* answer : {"Create Tags", "Ignore"}) {
        SCOPED_TRACE(answer);
        auto editor = addEntryFromShell();
        ASSERT_TRUE(editor);
        const std::string id = editor->getJournalEntryFile()->uuid();
        typeText("Packing for the #Trip");
        editor->showEntryDisplay();
        settle();
        ASSERT_EQ(shownAlertTitle(), "New Hashtags Detected");
        // Until the question is answered the editor stays on top, so both the answer and the
        // settle after it must come before the file is read.
        EXPECT_EQ(stackTitles().back(), "editor") << "the alert holds the save and the reader";
        ASSERT_TRUE(pf::ui::AlertPresentation::answer(answer));
        settle();
        EXPECT_EQ(stackTitles().back(), "reader");
        auto disk = onDisk(id);
        ASSERT_TRUE(disk);
        EXPECT_EQ(disk->string(), "Packing for the #Trip");
        // The tag is looked up in the index, which has to catch up with the saved file first.
        journal.waitForIndexing();
        auto tag = journal.index()->canonicalTagWithName("Trip");
        if (std::string(answer) == "Create Tags") {
            // The tag drops the "#", while the text keeps it.
            EXPECT_EQ(disk->tags(), std::vector<std::string>{"Trip"});
            ASSERT_TRUE(tag);
            EXPECT_EQ(tag->normalizedEntryCountValue(), 1u);
        } else {
            // Ignoring leaves the entry with no tag list at all, not an empty one. The index is
            // not checked in this pass, because the first pass already made "Trip".
            EXPECT_FALSE(disk->tags().has_value());
        }
        navigation->setViewControllers({root}, false);
        settle();
    }
}

TEST_F(EntryEditFlowTest, AStarSetFromTheListWhileEditingSurvivesDone) {
    const std::string id = addEntry("Starred while open.");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    typeText(" More words.");
    // The star is set outside the editor while it holds unsaved words, so "Done" must write the
    // text without putting back the unstarred state it was opened with.
    shell.starEntryForUUID(id);  // a list row's action
    journal.waitForIndexing();
    settle();
    editor->showEntryDisplay();
    settle();
    EXPECT_EQ(stackTitles().back(), "reader");
    auto disk = onDisk(id);
    EXPECT_TRUE(disk->isStarred());
    EXPECT_EQ(disk->string(), "Starred while open. More words.");
    // The index row has to agree with the file.
    EXPECT_TRUE(row(id)->starredValue());
}

}  // namespace

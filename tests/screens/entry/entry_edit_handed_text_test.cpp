// A new entry handed to the editor with its text (another program's "vorlin://post" link) is
// shown, and written only once the user acts on it: no save that is not theirs writes it.
#include <gtest/gtest.h>

#include <functional>

#include "EditorScene.h"

namespace {

using edittest::EditorTest;

// Opens entries that arrive with their text already filled in and checks whether a file appears.
// One test lists ways a save can be triggered without the user touching the entry, and none may
// leave a file. The other lists user actions, and each must write the entry with the expected text
// and star. Each row gets a new handed entry through openHanded, and the stack is put back to the
// root afterwards so that rows don't affect each other.
class EntryEditHandedTextTest : public EditorTest {
  protected:
    // Both settings are turned off so that neither an automatic place nor a hashtag question can
    // interfere with whether the entry is written.
    EntryEditHandedTextTest() {
        SettingsManager::setShouldAutoGeoTag(false);
        SettingsManager::setShouldConvertHashtags(false);
    }
    // The shell's road for a link's text: a new entry file holding it.
    std::shared_ptr<EntryEditController> openHanded(const std::string& text, std::string* uuid) {
        // The uuid goes out through the pointer, which must not be null, before the shell gets the
        // file; the tests need it to look for a file that may not exist.
        auto handed = VLJournalEntryFile::emptyJournalEntry();
        handed->setString(text);
        *uuid = handed->uuid();
        shell.addEntryFile(handed, std::nullopt, true, false);
        settle();
        return topEditor();
    }
};

TEST_F(EntryEditHandedTextTest, NoAutomaticSaveWritesItUntouched) {
    struct Road {
        const char* name;
        std::function<void(EntryEditController&)> leave;
    };
    const std::string other = addEntry("Another entry.");
    const Road roads[] = {
        {"background",
         [](EntryEditController&) {
             // Posted straight to the notification center, so the application object's own state
             // plays no part.
             pf::NotificationCenter::defaultCenter().post(
                 pf::ui::kApplicationDidEnterBackgroundNotification);
         }},
        {"terminate",
         [](EntryEditController&) {
             pf::NotificationCenter::defaultCenter().post(
                 pf::ui::kApplicationWillTerminateNotification);
         }},
        // Spaces in the tag field are no tag and nothing the person did to the entry.
        {"spaces in the tag field, then terminate",
         [this](EntryEditController& editor) {
             editor.scrollToTagsView();
             settle();
             // A failed assertion inside the lambda leaves only the lambda, and the loop still
             // runs its checks.
             ASSERT_TRUE(editor.tagsView->hasFocusOnInputField());
             typeText("   ");
             ASSERT_EQ(editor.tagsView->tagInputView().text(), "   ");
             pf::NotificationCenter::defaultCenter().post(
                 pf::ui::kApplicationWillTerminateNotification);
             EXPECT_EQ(editor.tagsView->tagInputView().text(), "") << "cleared";
             EXPECT_TRUE(editor.tagsView->tagsArray().empty());
         }},
        {"another link's entry",
         [this](EntryEditController&) { shell.handleOpenURL("vorlin://post?entry=Second"); }},
        {"a save for a hand-off",
         [](EntryEditController& editor) {
             editor.saveEntryWithDeleteCheck(false, false, nullptr);
         }},
        {"a pop of the stack",
         [this](EntryEditController&) { navigation->popToRootViewController(false); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        std::string id;
        auto editor = openHanded("Written by another program.", &id);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->entryField->text(), "Written by another program.");
        // Text that came with the entry does not count as a change, although no file holds it yet.
        EXPECT_FALSE(editor->hasUnwrittenChanges());
        road.leave(*editor);
        settle();
        // Checked here and again after the stack is cleared, because taking the editor away is
        // another moment at which a save could happen.
        EXPECT_FALSE(exists(id));
        navigation->setViewControllers({root}, false);
        settle();
        EXPECT_FALSE(exists(id));
    }
    // Counting the whole index also catches an entry written under some other uuid.
    EXPECT_EQ(journal.index()->allEntries()->size(), 1u) << "only the entry written first";
}

TEST_F(EntryEditHandedTextTest, TheUsersActionWritesIt) {
    struct Act {
        const char* name;
        std::function<void(EntryEditController&)> act;
        std::string text;
        bool starred = false;
    };
    const std::string other = addEntry("Another entry.");
    const Act acts[] = {
        {"a key typed, then the application goes",
         [this](EntryEditController&) {
             // The key lands after the handed text, giving "Handed text.!", and makes the same
             // background notification write the entry that it left alone in the other test.
             typeText("!");
             pf::NotificationCenter::defaultCenter().post(
                 pf::ui::kApplicationDidEnterBackgroundNotification);
         },
         "Handed text.!"},
        {"a star, then another entry",
         [](EntryEditController& editor) {
             // A star alone is enough to make the entry the user's; no text is typed.
             editor.toggleStarred();
             editor.updateControllerWithEntryFile(nullptr, true, false);
         },
         "Handed text.", true},
        {"Done", [](EntryEditController& editor) { editor.showEntryDisplay(); }, "Handed text."},
        // Going on to another entry, by any road, is acting on the one shown.
        {"another entry opened",
         [this, other](EntryEditController& editor) {
             // Opening an entry in the editor itself writes the one shown, unlike a link that
             // arrives through the shell.
             editor.updateControllerWithEntryFile(file(other), false, false);
         },
         "Handed text."},
        {"the editor's new-entry button",
         [](EntryEditController& editor) {
             editor.editNewBtn->sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
         },
         "Handed text."},
        {"Back", [](EntryEditController& editor) { editor.handleBack(); }, "Handed text."},
    };
    for (const Act& act : acts) {
        SCOPED_TRACE(act.name);
        std::string id;
        auto editor = openHanded("Handed text.", &id);
        ASSERT_TRUE(editor);
        act.act(*editor);
        settle();
        // Must hold before the next lines, which dereference the file read from disk.
        ASSERT_TRUE(exists(id));
        EXPECT_EQ(onDisk(id)->string(), act.text);
        EXPECT_EQ(onDisk(id)->isStarred(), act.starred);
        navigation->setViewControllers({root}, false);
        settle();
    }
}

}  // namespace

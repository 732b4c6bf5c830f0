// An entry whose file would be larger than the journal reads, in the editor on the phone: no
// save writes it, the error is told (at Done, Back, and once by the periodic save), and the
// editor keeps the text until it is shortened.
#include <gtest/gtest.h>

#include <functional>

#include "EditorScene.h"
#include "VLCore/Model/VLEntryFileSizeLimit.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KeyPress.h"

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
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Entry too large to save"});
    answerOk();
    // Two more rounds of the periodic save fail without another alert.
    typeCharacters(2 * EntryEditController::kAutoSaveInterval);
    settle();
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
    settle();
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

}  // namespace

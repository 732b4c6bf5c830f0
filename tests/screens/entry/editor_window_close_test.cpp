// Closing the application's window while an entry is being written loses nothing: the close
// goes out as resign, background and terminate before anything is torn down, and an entry
// that cannot be written is asked about before the window goes.
#include <gtest/gtest.h>

#include "EditorScene.h"
#include "VLCore/Model/VLEntryFileSizeLimit.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {

using edittest::EditorTest;

// Feeds window events to the shared application object, then reads the journal's files back, so a
// pass means the text reached the disk and not just the editor. Each test gains focus first, opens
// an entry through the shell and types, then either sends Closed outright or asks
// windowShouldClose, which can refuse and put up a question. The application object outlives a
// test, so the fixture resets it on both sides to keep one test's state out of the next.
class EditorWindowCloseTest : public EditorTest {
  protected:
    EditorWindowCloseTest() { pf::ui::Application::shared().reset(); }
    ~EditorWindowCloseTest() override { pf::ui::Application::shared().reset(); }
};

TEST_F(EditorWindowCloseTest, TenCharactersTypedThenTheWindowClosedAreInTheEntryFile) {
    pf::ui::Application& app = pf::ui::Application::shared();
    app.windowEvent(pf::ui::WindowEvent::FocusGained);
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    const std::string id = editor->getJournalEntryFile()->uuid();
    typeText("Ten chars!");
    // Nothing is on disk yet, so the file found after Closed can only come from the close.
    EXPECT_FALSE(exists(id));
    app.windowEvent(pf::ui::WindowEvent::Closed);
    ASSERT_TRUE(exists(id));
    EXPECT_EQ(onDisk(id)->string(), "Ten chars!");
}

TEST_F(EditorWindowCloseTest, AnEntryTooLargeToSaveIsAskedAboutBeforeTheWindowGoes) {
    // Set before the entry is added: its 17 characters are saved under this limit, while the 3000
    // typed later push the file over it.
    pf::UserDefaults::standard()->setInteger(VLEntryFileSizeLimitKey, 2000);
    pf::ui::Application& app = pf::ui::Application::shared();
    app.windowEvent(pf::ui::WindowEvent::FocusGained);
    const std::string id = addEntry("Kept as written. ");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    // Offset 17 is the end of "Kept as written. ", so the typed run is appended.
    editor->entryField->setSelectedRange({17, 0});
    typeText(std::string(3000, 'p'));
    const std::string typed = editor->entryField->text();

    // Cancel has to come first: it leaves the same editor open with its text, which the second
    // pass then discards.
    for (const char* answer : {"Cancel", VorlinAppDelegate::kDiscardAndClose}) {
        SCOPED_TRACE(answer);
        EXPECT_FALSE(app.windowShouldClose());
        settle();
        auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(shownPresentation());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "Unsaved Entry");
        EXPECT_TRUE(alert->message.starts_with("This entry could not be saved: The entry's file"))
            << alert->message;
        EXPECT_NE(alert->message.find("2000 bytes"), std::string::npos) << alert->message;
        // A second request while the question is up is refused as well and adds no alert, hence
        // the count of one below.
        EXPECT_FALSE(app.windowShouldClose()) << "asked once, not twice";
        EXPECT_EQ(pf::ui::AlertPresentation::shown().size(), 1u);
        pf::LogCapture log;
        if (std::string(answer) == VorlinAppDelegate::kDiscardAndClose) {
            // Writable again by the time the person discards it: the close writes nothing.
            pf::UserDefaults::standard()->removeObject(VLEntryFileSizeLimitKey);
        }
        ASSERT_TRUE(pf::ui::AlertPresentation::answer(answer));
        settle();
        // Checked for both answers: cancelling leaves the old text in the file, and so does
        // discarding, even with the limit lifted.
        EXPECT_EQ(onDisk(id)->string(), "Kept as written. ");
        if (std::string(answer) == "Cancel") {
            EXPECT_EQ(app.applicationState(), pf::ui::ApplicationState::Active);
            EXPECT_EQ(topEditor(), editor);
            EXPECT_EQ(editor->entryField->text(), typed);
        } else {
            EXPECT_EQ(app.applicationState(), pf::ui::ApplicationState::Background)
                << "the window closed";
            EXPECT_TRUE(log.contains("closing without the entry that could not be saved"));
        }
    }
    pf::UserDefaults::standard()->removeObject(VLEntryFileSizeLimitKey);
}

TEST_F(EditorWindowCloseTest, AnEntryThatCanBeWrittenClosesWithoutAQuestion) {
    pf::ui::Application& app = pf::ui::Application::shared();
    app.windowEvent(pf::ui::WindowEvent::FocusGained);
    const std::string id = addEntry("Written. ");
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    editor->entryField->setSelectedRange({9, 0});
    typeText("And more.");
    // No Closed event is sent in this test, so the text read from disk below was written by the
    // time this call returned.
    EXPECT_TRUE(app.windowShouldClose());
    EXPECT_TRUE(pf::ui::AlertPresentation::shown().empty());
    EXPECT_EQ(onDisk(id)->string(), "Written. And more.");
}

}  // namespace

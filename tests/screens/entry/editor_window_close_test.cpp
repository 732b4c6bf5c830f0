// Closing the application's window while an entry is being written loses nothing: the close
// goes out as resign, background and terminate before anything is torn down.
#include <gtest/gtest.h>

#include "EditorScene.h"
#include "platform/ui/Application.h"

namespace {

using edittest::EditorTest;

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
    EXPECT_FALSE(exists(id));
    app.windowEvent(pf::ui::WindowEvent::Closed);
    ASSERT_TRUE(exists(id));
    EXPECT_EQ(onDisk(id)->string(), "Ten chars!");
}

}  // namespace

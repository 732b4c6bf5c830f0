// Full screen on the phone: the tag strip's field keeps its focus, and the tap is logged once,
// not again each time the editor comes back in full screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "EditorScene.h"
#include "tests/support/analytics/EventLog.h"

namespace {

using edittest::EditorTest;

class EntryEditFullScreenTest : public EditorTest {};

TEST_F(EntryEditFullScreenTest, TheTagFieldKeepsItsFocus) {
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    typeText("Some words.");
    editor->scrollToTagsView();
    settle();
    ASSERT_TRUE(editor->tagsView->hasFocusOnInputField());
    editor->openFullscreen();
    settle();
    EXPECT_TRUE(editor->isFullscreen());
    EXPECT_TRUE(editor->tagsView->hasFocusOnInputField());
    EXPECT_FALSE(editor->entryField->isFirstResponder());
    editor->closeFullscreen();
    settle();
    // Without the strip's field in use, the text takes the keyboard.
    editor->tagsView->removeFocusOnInputField();
    ASSERT_TRUE(editor->entryField->resignFirstResponder());
    ASSERT_FALSE(editor->tagsView->hasFocusOnInputField());
    editor->openFullscreen();
    settle();
    EXPECT_TRUE(editor->entryField->isFirstResponder());
}

TEST_F(EntryEditFullScreenTest, TheTapIsLoggedOnceNotAtEveryAppearance) {
    vltest::EventLog events(container);
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    editor->openFullscreen();
    settle();
    ASSERT_TRUE(editor->isFullscreen());
    // Another screen over the editor and back: the editor comes back in full screen.
    navigation->pushViewController(std::make_shared<edittest::Screen>("Over"), false);
    settle();
    navigation->popViewController(false);
    settle();
    EXPECT_TRUE(editor->isFullscreen());
    const std::vector<std::string> names = events.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Tap \"Full-Screen\""), 1);
}

}  // namespace

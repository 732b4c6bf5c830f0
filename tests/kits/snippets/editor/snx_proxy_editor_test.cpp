// The proxy in the real editor, over an entry of a journal in a temporary container, typed into
// through the interface harness: the expansion with the caret at its marker, one undo step
// named "SnipPad" and its redo, the expanded text saved to the entry's file (also right after an
// autosave), and pictures before and after.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/UndoManager.h"
#include "tests/kits/snippets/PublishedSnippets.h"
#include "tests/screens/entry/EditorScene.h"

namespace {

using edittest::EditorScene;
using pf::Range;

template <bool Pad>
class ProxyEditorScene : public EditorScene<vltest::ui::InterfaceTest> {
  protected:
    ProxyEditorScene() : EditorScene(Pad) {
        snippets.publish({{"sig", "Yours, %|\nAnna"}, {"ab", "Anna Berg"}},
                         {{"ExpandImmediately", pf::Value(false)}});
    }
    // The editor over an entry holding `text`, with the caret at its end.
    std::shared_ptr<EntryEditController> openEntry(const std::string& text) {
        entry = addEntry(text, pf::Date(383832000.0));
        std::shared_ptr<EntryEditController> editor;
        if (Pad) {
            editor = embedPaneEditor();
            editor->updateControllerWithEntryFile(file(entry), false, false);
            settle();
        } else {
            editor = editFromShell(entry);
        }
        if (editor) {
            editor->entryField->becomeFirstResponder();
            editor->entryField->setSelectedRange({editor->entryField->editor().units().size(), 0});
            editor->snipPad->textViewDidChangeSelection(*editor->entryField);
        }
        return editor;
    }
    std::string diskText() {
        auto disk = onDisk(entry);
        return disk ? disk->string() : "(no file)";
    }
    void type(const std::string& characters) {
        for (char c : characters) {
            typeText(std::string(1, c));
        }
    }

    snxtest::PublishedSnippets snippets;
    std::string entry;
    pf::ui::UndoManager& undo = pf::ui::applicationUndoManager();
};

using ProxyEditorPhoneTest = ProxyEditorScene<false>;
using ProxyEditorTabletTest = ProxyEditorScene<true>;

TEST_F(ProxyEditorPhoneTest, ExpandsUndoesRedoesAndSavesTheExpansion) {
    auto editor = openEntry("Thanks for the walk.\n");
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->entryField->textDelegate(), editor->snipPad.get());
    type("Love, ab");
    picture(*window, "phone-before-expansion");
    type(" ");
    const std::string expanded = "Thanks for the walk.\nLove, Anna Berg";
    EXPECT_EQ(editor->entryField->text(), expanded);
    EXPECT_EQ(editor->entryField->selectedRange(), (Range{expanded.size(), 0}));
    picture(*window, "phone-after-expansion");

    // One step back restores the abbreviation and the space; one forward expands again.
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), "SnipPad");
    undo.undo();
    EXPECT_EQ(editor->entryField->text(), "Thanks for the walk.\nLove, ab ");
    EXPECT_EQ(undo.redoActionName(), "SnipPad");
    undo.redo();
    EXPECT_EQ(editor->entryField->text(), expanded);

    // The caret at the snippet's marker, and typing goes on there.
    type("\nsig ");
    const std::string signature = expanded + "\nYours, \nAnna";
    EXPECT_EQ(editor->entryField->text(), signature);
    EXPECT_EQ(editor->entryField->selectedRange(), (Range{expanded.size() + 8, 0}));
    type("AB");
    EXPECT_EQ(editor->entryField->text(), expanded + "\nYours, AB\nAnna");

    editor->saveEntryWithDeleteCheck(false, true, nullptr);
    settle();
    auto disk = onDisk(entry);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->string(), expanded + "\nYours, AB\nAnna");
    // The counts follow the expansion.
    EXPECT_EQ(editor->editWordCount->text(), "10 words");
}

TEST_F(ProxyEditorPhoneTest, AnExpansionRightAfterAnAutosaveStillReachesTheFile) {
    auto editor = openEntry("");
    ASSERT_TRUE(editor);
    // The editor saves every 75 changes: the 75th is the 'b' of the abbreviation.
    for (int guard = 0; editor->autoSaveCounter() != 72 && guard < 200; ++guard) {
        typeText("x");
    }
    const std::string before = editor->entryField->text();
    type(" ab");
    ASSERT_EQ(diskText(), before + " ab");
    type(" ");
    EXPECT_EQ(editor->entryField->text(), before + " Anna Berg");
    editor->saveEntryWithDeleteCheck(false, true, nullptr);
    settle();
    EXPECT_EQ(diskText(), before + " Anna Berg");
}

TEST_F(ProxyEditorTabletTest, ExpandsInThePane) {
    auto editor = openEntry("Notes from the conference\n\n");
    ASSERT_TRUE(editor);
    type("Met ab");
    picture(*window, "tablet-before-expansion");
    type(" ");
    EXPECT_EQ(editor->entryField->text(), "Notes from the conference\n\nMet Anna Berg");
    picture(*window, "tablet-after-expansion");
    undo.undo();
    EXPECT_EQ(editor->entryField->text(), "Notes from the conference\n\nMet ab ");
}

}  // namespace

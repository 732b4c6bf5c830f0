// The editor's Markdown writing aids: the eight keys of the edit bar and Return on a list item,
// each one text change counted in UTF-16 units, typed through the text view's own input path
// and the snippet proxy where the user types.
#include <gtest/gtest.h>

#include "EditorScene.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/Keyboard.h"
#include "screens/entry/EntryEditMarkdownEdits.h"

namespace {

using edittest::EditorScene;
using edittest::EditorTest;
using pf::Range;

const size_t kNotFound = Range::kNotFound;

// The keyboard as the platform announces it, in screen coordinates.
void postKeyboardAt(const pf::Rect& frame) {
    auto& center = pf::NotificationCenter::defaultCenter();
    for (const char* name :
         {pf::ui::kKeyboardWillShowNotification, pf::ui::kKeyboardDidShowNotification}) {
        pf::Notification note;
        note.name = name;
        note.payload = frame;
        center.post(std::move(note));
    }
}

std::string utf8(const std::u16string& text) {
    return pf::UTF16::toUTF8(text);
}

// The same key on the plain text edits, for a selection the text view cannot hold.
std::optional<MarkdownEdits::TextEdit> pureKey(const std::u16string& text, Range selection,
                                               const std::string& key) {
    if (key == "bold") {
        return MarkdownEdits::insertAtCursor(text, selection, u"**", true);
    }
    if (key == "italic") {
        return MarkdownEdits::insertAtCursor(text, selection, u"*", true);
    }
    if (key == "code") {
        return MarkdownEdits::insertAtCursor(text, selection, u"`", true);
    }
    if (key == "header") {
        return MarkdownEdits::insertAtStartLine(text, selection, u"#", 5, true, false);
    }
    if (key == "list") {
        return MarkdownEdits::insertAtStartLine(text, selection, u"-", 0, true, false);
    }
    if (key == "tab") {
        return MarkdownEdits::tabKey(text, selection);
    }
    ADD_FAILURE() << "no plain edit for " << key;
    return std::nullopt;
}

class EntryEditMarkdownTest : public EditorTest {};

class EntryEditMarkdownTabletTest : public EditorScene<vltest::ui::InterfaceTest> {
  protected:
    EntryEditMarkdownTabletTest() : EditorScene(true) {}
};

TEST_F(EntryEditMarkdownTest, EachKeyIsOneChangeInUTF16Units) {
    struct Case {
        const char16_t* text;
        Range selection;
        const char* key;
        const char16_t* expected;
        Range expectedSelection;
    };
    // 😀 is two units; "é" written as e and a combining accent is two.
    const Case cases[] = {
        {u"a\U0001F600", {3, 0}, "backspace", u"a\U0001F600", {1, 0}},
        {u"a\U0001F600", {1, 0}, "nextspace", u"a\U0001F600", {3, 0}},
        {u"e\u0301x", {0, 0}, "nextspace", u"e\u0301x", {2, 0}},
        {u"e\u0301x", {2, 0}, "backspace", u"e\u0301x", {0, 0}},
        {u"ab", {0, 0}, "backspace", u"ab", {0, 0}},
        {u"ab", {2, 0}, "nextspace", u"ab", {2, 0}},
        {u"ab", {0, 2}, "nextspace", u"ab", {1, 0}},
        {u"x\U0001F600y", {1, 2}, "bold", u"x**\U0001F600**y", {7, 0}},
        {u"a word here", {2, 4}, "italic", u"a *word* here", {8, 0}},
        {u"ab", {1, 0}, "code", u"a`b", {2, 0}},
        {u"## Title", {8, 0}, "header", u"### Title", {9, 0}},
        {u"##### Title", {11, 0}, "header", u"# Title", {7, 0}},
        {u"Title", {5, 0}, "header", u"# Title", {7, 0}},
        // The cursor inside the markers stays inside what is left of them.
        {u"#####Title", {2, 0}, "header", u"# Title", {1, 0}},
        {u"one\n", {4, 0}, "header", u"one\n# ", {6, 0}},
        {u"- milk", {6, 0}, "list", u"- milk", {6, 0}},
        {u"milk", {4, 0}, "list", u"- milk", {6, 0}},
        {u"a\nmilk", {6, 0}, "list", u"a\n- milk", {8, 0}},
        // Tab three times on an item, then the fourth press takes the tabs away.
        {u"- a", {2, 0}, "tab", u"\t- a", {3, 0}},
        {u"\t- a", {3, 0}, "tab", u"\t\t- a", {4, 0}},
        {u"\t\t- a", {4, 0}, "tab", u"\t\t\t- a", {5, 0}},
        {u"\t\t\t- a", {5, 0}, "tab", u"- a", {2, 0}},
        {u"* a", {1, 0}, "tab", u"\t* a", {2, 0}},
        // After four tabs a marker is no item: the key types a tab.
        {u"\t\t\t\t- a", {6, 0}, "tab", u"\t\t\t\t- \ta", {7, 0}},
        {u"plain", {2, 0}, "tab", u"pl\tain", {3, 0}},
        {u"", {0, 0}, "tab", u"\t", {1, 0}},
        // Nothing happens while the selection is not found.
        {u"text", {kNotFound, 0}, "bold", u"text", {kNotFound, 0}},
        {u"text", {kNotFound, 0}, "header", u"text", {kNotFound, 0}},
        {u"- a", {kNotFound, 0}, "tab", u"- a", {kNotFound, 0}},
    };
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    for (const Case& c : cases) {
        const std::string text = utf8(c.text);
        SCOPED_TRACE(std::string(c.key) + " on \"" + text + "\" at " +
                     std::to_string(c.selection.location));
        if (c.selection.location == kNotFound) {
            auto edit = pureKey(c.text, c.selection, c.key);
            EXPECT_FALSE(edit.has_value());
            continue;
        }
        editor->entryField->setText(text);
        editor->noteEntryTextChange();
        editor->entryField->setSelectedRange(c.selection);
        editor->markdownKey(c.key);
        const std::string expected = utf8(c.expected);
        EXPECT_EQ(editor->entryField->text(), expected);
        EXPECT_EQ(editor->entryField->selectedRange(), c.expectedSelection);
        EXPECT_EQ(editor->getJournalEntryFile()->string(), expected);
        EXPECT_EQ(editor->editCharCount->text(),
                  std::to_string(std::u16string(c.expected).size()) + " char.");
        EXPECT_TRUE(pf::UTF16::isValidUTF8(editor->entryField->text()));
        if (std::string(c.key) != "backspace" && std::string(c.key) != "nextspace") {
            auto edit = pureKey(c.text, c.selection, c.key);
            ASSERT_TRUE(edit.has_value());
            EXPECT_EQ(utf8(edit->text), expected);
        }
    }
    // The keys' changes are the entry's: the word count follows too.
    editor->entryField->setText("two words");
    editor->noteEntryTextChange();
    editor->entryField->setSelectedRange({9, 0});
    editor->markdownKey("header");
    EXPECT_EQ(editor->editWordCount->text(), "2 words");
    EXPECT_TRUE(editor->textChangedSinceLastHashtagConversion());
}

TEST_F(EntryEditMarkdownTest, ReturnOnAListItemContinuesOrEndsIt) {
    struct Case {
        const char16_t* text;
        Range range;
        const char16_t* replacement;
        const char16_t* expected;  // null: the typed change goes through unchanged
        Range expectedSelection;
    };
    const Case cases[] = {
        {u"- milk", {6, 0}, u"\n", u"- milk\n- ", {9, 0}},
        {u"\t\t* eggs", {8, 0}, u"\n", u"\t\t* eggs\n\t\t* ", {13, 0}},
        {u"+ x\n- ", {6, 0}, u"\n", u"+ x\n\n", {5, 0}},
        {u"- ", {2, 0}, u"\n", u"\n", {1, 0}},
        {u"\t- ", {3, 0}, u"\n", u"\t\n", {2, 0}},
        {u"- \U0001F600", {4, 0}, u"\n", u"- \U0001F600\n- ", {7, 0}},
        {u"- milk and eggs", {6, 5}, u"\n", u"- milk\n- eggs", {9, 0}},
        // Return between the marker and the item's text continues the list; nothing is lost.
        {u"- milk", {2, 0}, u"\n", u"- \n- milk", {5, 0}},
        // Return before the marker is a plain line feed.
        {u"- milk", {0, 0}, u"\n", nullptr, {}},
        {u"-milk", {5, 0}, u"\n", nullptr, {}},
        {u"\t\t\t\t- a", {7, 0}, u"\n", nullptr, {}},
        {u"- milk", {6, 0}, u"x", nullptr, {}},
        {u"- milk", {6, 0}, u"\n\n", nullptr, {}},
        {u"-", {1, 0}, u"\n", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.text) + " at " + std::to_string(c.range.location));
        auto edit = MarkdownEdits::continueList(c.text, c.range, c.replacement);
        if (!c.expected) {
            EXPECT_FALSE(edit.has_value());
            continue;
        }
        ASSERT_TRUE(edit.has_value());
        EXPECT_EQ(utf8(edit->text), utf8(c.expected));
        EXPECT_EQ(edit->selection, c.expectedSelection);
    }
}

TEST_F(EntryEditMarkdownTest, TypedReturnContinuesTheListThroughTheProxy) {
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->entryField->textDelegate(), editor->snipPad.get());
    typeText("- milk");
    EXPECT_EQ(editor->autoSaveCounter(), 1);
    typeText("\n");
    EXPECT_EQ(editor->entryField->text(), "- milk\n- ");
    EXPECT_EQ(editor->entryField->selectedRange(), (Range{9, 0}));
    EXPECT_EQ(editor->getJournalEntryFile()->string(), "- milk\n- ");
    EXPECT_EQ(editor->editCharCount->text(), "9 char.");
    // The editor made the change itself: the typed one was refused, once.
    EXPECT_EQ(editor->autoSaveCounter(), 1);
    typeText("eggs");
    EXPECT_TRUE(pressKey(pf::ui::Key::Return));
    EXPECT_EQ(editor->entryField->text(), "- milk\n- eggs\n- ");
    typeText("\n");
    EXPECT_EQ(editor->entryField->text(), "- milk\n- eggs\n\n");
    EXPECT_EQ(editor->entryField->selectedRange(), (Range{15, 0}));
    typeText("Done.");
    EXPECT_EQ(editor->getJournalEntryFile()->string(), "- milk\n- eggs\n\nDone.");
    // A plain line is typed as it is.
    typeText("\n");
    EXPECT_EQ(editor->entryField->text(), "- milk\n- eggs\n\nDone.\n");
    editor->showEntryDisplay();
    settle();
    EXPECT_EQ(onDisk(editor->getJournalEntryFile()->uuid())->string(), "- milk\n- eggs\n\nDone.\n");
}

TEST_F(EntryEditMarkdownTest, PicturesOfThePhone) {
    SettingsManager::setCurrentEditView(0);
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    postKeyboardAt({0, 264, 320, 216});
    settle();
    typeText("Groceries\n\n- milk");
    picture(*window, "phone-list-before-return");
    typeText("\n");
    typeText("eggs");
    picture(*window, "phone-list-after-return");
    EXPECT_EQ(editor->currentEditPage(), 0);
    picture(editor->editView->superview() ? *editor->editView : editor->view(),
            "phone-markdown-keys");
}

TEST_F(EntryEditMarkdownTabletTest, PicturesOfTheTablet) {
    SettingsManager::setCurrentEditView(1);
    auto editor = embedPaneEditor();
    editor->updateControllerWithEntryFile(nullptr, true, false);
    settle();
    postKeyboardAt({0, 1024 - 264, 768, 264});
    settle();
    typeText("Packing\n\n\t* passport");
    picture(*window, "tablet-list-before-return");
    typeText("\n");
    typeText("tickets");
    EXPECT_EQ(editor->entryField->text(), "Packing\n\n\t* passport\n\t* tickets");
    picture(*window, "tablet-list-after-return");
    picture(*editor->editView, "tablet-markdown-keys");
}

}  // namespace

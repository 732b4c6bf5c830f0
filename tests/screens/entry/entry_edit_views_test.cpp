// The editor's screen: counts, the layout above keyboard tops from synthetic notifications
// (phone, tablet, full screen, the desktop's zero-height keyboard), the line typed at the end
// of a long entry clear of the bar under it, the edit bar's pages,
// the proxy between the text view and the editor, and pictures of what a person sees.
#include <gtest/gtest.h>

#include "EditorScene.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/KeyPress.h"
#include "platform/ui/Keyboard.h"

namespace {

using edittest::EditorScene;
using edittest::EditorTest;
using pf::Rect;

// The keyboard as the platform announces it, in screen coordinates.
void postKeyboard(const Rect& frame) {
    auto& center = pf::NotificationCenter::defaultCenter();
    // Announces the frame twice, will-show and then did-show, with a fresh notification for each
    // because the note is moved into the post.
    for (const char* name :
         {pf::ui::kKeyboardWillShowNotification, pf::ui::kKeyboardDidShowNotification}) {
        pf::Notification note;
        note.name = name;
        note.payload = frame;
        center.post(std::move(note));
    }
}

// A null target view means window coordinates, so results from different views can be compared
// with each other and with the keyboard frames.
double originInWindow(pf::ui::View& view) {
    return view.convertRectToView(view.bounds(), nullptr).y;
}

class EntryEditViewsTest : public EditorTest {};

// The same scene built with true in place of the phone's setup; the tests on it post keyboards for
// a screen of 768 by 1024.
class EntryEditTabletTest : public EditorScene<vltest::ui::InterfaceTest> {
  protected:
    EntryEditTabletTest() : EditorScene(true) {}
};

TEST_F(EntryEditViewsTest, CountsWordsByTheWordRulesAndCharactersInUTF16Units) {
    struct Case {
        const char* text;
        const char* words;
        const char* chars;
    };
    // The word label changes between "1 word" and "0 words" or "3 words", while "char." stays as
    // it is. An apostrophe keeps a word whole and a hyphen splits it: don't, stop, now, 42 make
    // four.
    const Case cases[] = {
        {"", "0 words", "0 char."},
        {"Hello", "1 word", "5 char."},
        {"Hello, world!  Again.", "3 words", "21 char."},
        // Combining marks: two words of five units each, and the space.
        {"e\xCC\x81te\xCC\x81 cafe\xCC\x81", "2 words", "11 char."},
        // A waving hand with a skin tone: two supplementary characters, four units.
        {"Hi \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD", "", "7 char."},
        {"don't stop-now 42", "4 words", "17 char."},
    };
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Text set from code is followed by an explicit change call. The typed text further down
        // gets no such call and depends on the delegate chain to refresh the counts.
        editor->entryField->setText(c.text);
        editor->noteEntryTextChange();
        // An empty expectation skips the word check, so the emoji row pins down the character
        // count alone.
        if (*c.words) {
            EXPECT_EQ(editor->editWordCount->text(), c.words);
        }
        EXPECT_EQ(editor->editCharCount->text(), c.chars);
        // The stored string has to match byte for byte, so combining marks may not be composed or
        // dropped on the way to the file.
        EXPECT_EQ(editor->getJournalEntryFile()->string(), c.text);
    }
    // Typed text reaches the counts through the proxy.
    editor->entryField->setText("");
    // Starts again from nothing, so the totals below come from typing alone: "One" and " two" make
    // 3 + 4 = 7 units.
    editor->noteEntryTextChange();
    typeText("One");
    EXPECT_EQ(editor->editWordCount->text(), "1 word");
    typeText(" two");
    EXPECT_EQ(editor->editWordCount->text(), "2 words");
    EXPECT_EQ(editor->editCharCount->text(), "7 char.");
}

TEST_F(EntryEditViewsTest, LaysOutAboveTheKeyboardOnThePhone) {
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    auto& view = editor->view();
    // The desktop's own keyboard: zero height at the screen's foot.
    postKeyboard({0, 480, 320, 0});
    // Origin and height are read from the view, so the expectations below hold whatever height the
    // bars above it take.
    const double origin = originInWindow(view);
    const double height = view.bounds().height;
    EXPECT_EQ(origin + height, 480) << "the editor reaches the screen's foot";
    // The text is inset 8 points on each side, 320 - 16 = 304. Its foot lies 35 points above the
    // view's foot and the bar's top 43 above it, so the text view runs 8 points under the bar.
    EXPECT_EQ(editor->entryField->frame(), (Rect{8, 0, 304, height - 35}));
    EXPECT_EQ(editor->editView->frame().y, height - 43);
    // A phone keyboard of 216 points.
    postKeyboard({0, 264, 320, 216});
    // Turns the keyboard's top from screen to view coordinates. With an origin of 64, say, top is
    // 200, the text view is 165 high and the bar starts at 157.
    const double top = 264 - origin;
    EXPECT_EQ(editor->entryField->frame(), (Rect{8, 0, 304, top - 35}));
    EXPECT_EQ(editor->editView->frame().y, top - 43);
    EXPECT_EQ(editor->editView->frame().width, 320);
    EXPECT_EQ(editor->entryField->contentInset().top, 10);
    EXPECT_EQ(editor->entryField->contentInset().bottom, 20);
    EXPECT_FALSE(editor->keyboardHidden());
    // Full screen: no bar, no gap, the full-screen bar's foot on the keyboard's top.
    typeText("Writing without the bars, nothing but the words and the keyboard below them.");
    editor->openFullscreen();
    settle();
    EXPECT_TRUE(editor->isFullscreen());
    EXPECT_TRUE(editor->editView->isHidden());
    EXPECT_FALSE(editor->fullOptView->isHidden());
    // In full screen the view starts at the window's top, so the keyboard's top is 264 in both
    // coordinate systems and nothing is subtracted below.
    EXPECT_EQ(originInWindow(view), 0);
    EXPECT_EQ(editor->entryField->frame(), (Rect{8, 0, 304, 264}));
    EXPECT_EQ(editor->fullOptView->frame().y + editor->fullOptView->frame().height, 264);
    // The full-screen bar lies over the foot of the text view instead of below it, hence a larger
    // inset than the 20 used with the edit bar.
    EXPECT_EQ(editor->entryField->contentInset().bottom, 40);
    picture(*window, "phone-full-screen");
    editor->closeFullscreen();
    settle();
    EXPECT_FALSE(editor->isFullscreen());
    EXPECT_FALSE(editor->editView->isHidden());
    // No keyboard frame is posted after leaving full screen, so the editor has to lay out again
    // from the last one it was given.
    EXPECT_EQ(editor->entryField->frame(), (Rect{8, 0, 304, top - 35}));
    // Hiding the keyboard lays out for the whole height.
    pf::NotificationCenter::defaultCenter().post(pf::ui::kKeyboardWillHideNotification);
    // The hide notification is posted by name with no frame. The layout must still come out the
    // same as for the zero-height keyboard at 480.
    EXPECT_TRUE(editor->keyboardHidden());
    EXPECT_EQ(editor->entryField->frame(), (Rect{8, 0, 304, height - 35}));
}

TEST_F(EntryEditTabletTest, LaysOutAboveTheKeyboardInThePane) {
    auto editor = embedPaneEditor();
    editor->updateControllerWithEntryFile(nullptr, true, false);
    settle();
    auto& view = editor->view();
    const Rect bounds = view.bounds();
    const double origin = originInWindow(view);
    postKeyboard({0, 1024 - 264, 768, 264});
    const double top = 1024 - 264 - origin;
    // Side margins are 39 points each, 78 together. Unlike on the phone, the text view ends above
    // the bar: its foot is at top - 55 and the bar starts at top - 43, a gap of 12 points.
    EXPECT_EQ(editor->entryField->frame(), (Rect{39, 0, bounds.width - 78, top - 55}));
    EXPECT_EQ(editor->editView->frame().y, top - 43);
    EXPECT_EQ(editor->entryField->contentInset().top, 25);
    // Full screen does not open on the tablet.
    editor->openFullscreen();
    EXPECT_FALSE(editor->isFullscreen());
}

// An entry of a few thousand words.
std::string longEntry() {
    // Sixty paragraphs of five 14-word sentences give 4200 words below the title, far more than
    // one screen. The text ends in blank lines, so the caret at its end stands on an empty line.
    std::string text = "A long day\n\n";
    for (int paragraph = 0; paragraph < 60; ++paragraph) {
        for (int sentence = 0; sentence < 5; ++sentence)
            text += "We walked along the shore until the light went and the boats came in. ";
        text += "\n\n";
    }
    return text;
}

// Where the caret's line lies in the window.
Rect caretInWindow(EntryEditController& editor) {
    auto& field = *editor.entryField;
    // Uses the start of the selection, which is the caret when nothing is selected. The conversion
    // to window coordinates makes the result comparable with originInWindow of a bar.
    return field.convertRectToView(field.caretRectForPosition(field.selectedRange().location),
                                   nullptr);
}

// At the end of a long entry, the line being typed lies above the bar under the text (the edit
// bar, or the full-screen bar) and within the text view, whatever the keyboard: the text view
// reaches under the bar, and its bottom inset keeps the last line clear of it.
TEST_F(EntryEditViewsTest, TheLineTypedAtTheEndOfALongEntryStaysAboveTheBar) {
    const std::string id = addEntry(longEntry());
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->entryField->isFirstResponder());
    // Measured before full screen moves the view to the top of the window; it is the upper limit
    // for the caret only in the cases outside full screen.
    const double viewTop = originInWindow(editor->view());
    struct Case {
        const char* name;
        Rect keyboard;
        bool fullScreen;
    };
    // The cases share one editor, so their order counts: the last two run in the full-screen state
    // entered for the third, and text typed in earlier rounds stays in the entry.
    const Case cases[] = {
        {"desktop keyboard", {0, 480, 320, 0}, false},
        {"phone keyboard", {0, 264, 320, 216}, false},
        {"full screen", {0, 264, 320, 216}, true},
        {"full screen, desktop keyboard", {0, 480, 320, 0}, true},
    };
    int line = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Posted before the switch, so full screen is entered with the keyboard's frame already
        // known.
        postKeyboard(c.keyboard);
        if (c.fullScreen != editor->isFullscreen()) {
            c.fullScreen ? editor->openFullscreen() : editor->closeFullscreen();
            settle();
        }
        ASSERT_TRUE(pressKey(pf::ui::Key::End, pf::ui::kKeyModifierControl));
        // The line break is checked on its own first: the new last line is empty then, and the
        // view must already have scrolled to keep the caret clear of the bar.
        for (const char* typed : {"\n", "The last line, typed at the end"}) {
            typeText(typed);
            settle();
            const Rect caret = caretInWindow(*editor);
            pf::ui::View& bar = c.fullScreen ? *editor->fullOptView : *editor->editView;
            EXPECT_FALSE(bar.isHidden());
            EXPECT_LE(caret.maxY(), originInWindow(bar)) << "clear of the bar, after " << typed;
            EXPECT_GE(caret.y, c.fullScreen ? 0 : viewTop);
        }
        // The selection is counted in UTF-16 units while text() returns UTF-8, so the text is
        // converted before the lengths are compared. Equality means the caret is still at the very
        // end.
        EXPECT_EQ(editor->entryField->selectedRange().location,
                  pf::UTF16::fromUTF8(editor->entryField->text()).size());
        picture(*window, std::string("phone-typing-at-the-end-") + std::to_string(++line));
    }
}

TEST_F(EntryEditTabletTest, TheLineTypedAtTheEndOfALongEntryStaysAboveTheBar) {
    const std::string id = addEntry(longEntry());
    auto editor = embedPaneEditor();
    editor->updateControllerWithEntryFile(file(id), false, false);
    settle();
    ASSERT_TRUE(editor->entryField->isFirstResponder());
    // The tall keyboard comes first and the zero-height one at the screen's foot second, so the
    // second round checks the layout after the space has grown again.
    for (const Rect& keyboard : {Rect{0, 1024 - 264, 768, 264}, Rect{0, 1024, 768, 0}}) {
        SCOPED_TRACE(keyboard.height);
        postKeyboard(keyboard);
        ASSERT_TRUE(pressKey(pf::ui::Key::End, pf::ui::kKeyModifierControl));
        // Line break and text go in together here, with a single check after both.
        typeText("\nThe last line, typed at the end");
        settle();
        EXPECT_LE(caretInWindow(*editor).maxY(), originInWindow(*editor->editView));
    }
    picture(*window, "tablet-typing-at-the-end");
}

TEST_F(EntryEditViewsTest, TheEditBarPagesFollowTheStoredPage) {
    // Stored before the editor is made, since the editor takes its first page from this setting.
    SettingsManager::setCurrentEditView(1);
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->editPages().size(), 4u);
    EXPECT_EQ(editor->editPageControl->numberOfPages(), 4);
    EXPECT_EQ(editor->currentEditPage(), 1);
    auto& bar = *editor->editScrollView;
    EXPECT_EQ(bar.contentSize().width, 4 * bar.frame().width);
    // Page 1 is the second page, so the bar starts scrolled by one width. With a width of 320 the
    // offset would be 320 and the content 1280.
    EXPECT_EQ(bar.contentOffset().x, bar.frame().width);
    // Each page's buttons are inside the bar's width, one page after another.
    for (size_t i = 0; i < 4; ++i) {
        auto& page = *editor->editPages()[i];
        EXPECT_EQ(page.frame().x, double(i) * bar.frame().width);
        for (const auto& child : page.subviews()) {
            // Hidden children are left out, as their frames need not fit the page.
            if (!child->isHidden()) {
                EXPECT_LE(child->frame().x + child->frame().width, page.frame().width);
            }
        }
    }
    // The user pages the bar: the page is stored, and another editor follows.
    auto other = std::make_shared<EntryEditController>(std::string("Other"));
    // Asked for only so that the second editor's views exist before its scroll view is read. That
    // editor is never placed in the window by this test.
    other->view();
    EXPECT_EQ(other->currentEditPage(), 1);
    // Starting from page 1, each step is a real change, including the jump from the last page back
    // to the first, and the round ends where it began.
    for (int page : {2, 3, 0, 1}) {
        // Moving the offset stands in for a swipe. The scroll alone must update the editor's page,
        // the page control, the setting and the other editor; the test calls none of them.
        bar.setContentOffset({page * bar.frame().width, 0});
        EXPECT_EQ(editor->currentEditPage(), page);
        EXPECT_EQ(editor->editPageControl->currentPage(), page);
        EXPECT_EQ(SettingsManager::currentEditView(), page);
        EXPECT_EQ(other->currentEditPage(), page);
        EXPECT_EQ(other->editScrollView->contentOffset().x,
                  page * other->editScrollView->frame().width);
        picture(*window, "phone-bar-page-" + std::to_string(page + 1));
    }
}

TEST_F(EntryEditTabletTest, TheTabletBarHasThreePagesAndThePaneIsTold) {
    SettingsManager::setCurrentEditView(0);
    const std::string id = addEntry("On the tablet.", pf::Date(383832000.0));
    auto editor = embedPaneEditor();
    editor->updateControllerWithEntryFile(file(id), false, false);
    settle();
    EXPECT_EQ(editor->editPages().size(), 3u);
    EXPECT_EQ(editor->editPages().front(), editor->editView2);
    EXPECT_EQ(editor->editPageControl->numberOfPages(), 3);
    // Stops the test here if no title was recorded, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(recordingPane.titles.empty());
    EXPECT_EQ(recordingPane.titles.back(), editor->title());
    // Rules out a match above between two empty titles.
    EXPECT_FALSE(editor->title().empty());
    postKeyboard({0, 1024 - 264, 768, 264});
    for (int page : {0, 1, 2}) {
        editor->editScrollView->setContentOffset({page * editor->editScrollView->frame().width, 0});
        picture(*window, "tablet-bar-page-" + std::to_string(page + 1));
    }
}

TEST_F(EntryEditViewsTest, TheProxyPassesEveryCallOnAndStandsAloneWhenTheEditorGoes) {
    auto editor = addEntryFromShell();
    ASSERT_TRUE(editor);
    // The order of the chain: the text view reports to the proxy, and the proxy passes the call to
    // the editor.
    ASSERT_EQ(editor->entryField->textDelegate(), editor->snipPad.get());
    EXPECT_EQ(editor->snipPad->nextDelegate(), editor.get());
    typeText("abc");
    EXPECT_EQ(editor->getJournalEntryFile()->string(), "abc");
    // With two characters selected the bold and italic buttons light up; the empty range at 1
    // further down turns bold off again. The selection callback is made by hand through the proxy
    // each time.
    editor->entryField->setSelectedRange({0, 2});
    editor->snipPad->textViewDidChangeSelection(*editor->entryField);
    EXPECT_TRUE(editor->mdBoldBtn->isSelected());
    EXPECT_TRUE(editor->mdItalicBtn->isSelected());
    editor->entryField->setSelectedRange({1, 0});
    editor->snipPad->textViewDidChangeSelection(*editor->entryField);
    EXPECT_FALSE(editor->mdBoldBtn->isSelected());
    // Without a next delegate the proxy gives the platform's answers.
    snx::SNXDelegateController alone;
    // Alone, the proxy allows editing, changes and scrolling to the top, and names no view to
    // zoom.
    EXPECT_TRUE(alone.textViewShouldBeginEditing(*editor->entryField));
    EXPECT_TRUE(alone.shouldChangeTextInRange(*editor->entryField, {0, 0}, "x"));
    EXPECT_TRUE(alone.scrollViewShouldScrollToTop(*editor->entryField));
    EXPECT_EQ(alone.viewForZoomingInScrollView(*editor->entryField), nullptr);
    {
        // The editor dies at the end of this block while the proxy still has it as next delegate.
        // The proxy must then report null instead of a dangling pointer.
        auto gone = std::make_unique<EntryEditController>();
        alone.setNextDelegate(gone.get());
    }
    EXPECT_EQ(alone.nextDelegate(), nullptr);
    // Has no expectation of its own: the call must simply return without reaching for the
    // destroyed editor.
    alone.textViewDidChange(*editor->entryField);
}

TEST_F(EntryEditViewsTest, PicturesOfThePhone) {
    // Turned on before the editor opens; the hashtag alert in the last picture depends on it.
    SettingsManager::setShouldConvertHashtags(true);
    SettingsManager::setCurrentEditView(1);
    const std::string id = addEntry(
        "A walk to the lake\n\nWe left early and took the long path through the woods. The "
        "water was still and the hills were mirrored in it.",
        pf::Date(383832000.0), true);
    auto editor = editFromShell(id);
    ASSERT_TRUE(editor);
    postKeyboard({0, 264, 320, 216});
    picture(*window, "phone-keyboard-up");
    postKeyboard({0, 480, 320, 0});
    picture(*window, "phone-desktop-keyboard");
    editor->entryField->selectAll();
    editor->entryField->deleteBackward();
    // Two spaces leave the entry without visible text, and going back from it brings up the
    // empty-entry sheet.
    typeText("  ");
    editor->handleBack();
    settle();
    picture(*window, "phone-empty-entry-sheet");
    // The sheet is the latest alert shown. It has to go before typing can continue in the same
    // editor.
    pf::ui::AlertPresentation::shown().back()->dismissWithClickedButtonIndex(-1, false);
    settle();
    typeText("Off to #Bergen with #family");
    editor->showEntryDisplay();
    settle();
    picture(*window, "phone-hashtag-alert");
}

TEST_F(EntryEditTabletTest, PicturesOfTheTablet) {
    SettingsManager::setShouldConvertHashtags(true);
    const std::string id = addEntry(
        "Notes from the conference\n\nThree talks on the first day, the best on quiet "
        "interfaces.",
        pf::Date(383832000.0));
    auto editor = embedPaneEditor();
    editor->updateControllerWithEntryFile(file(id), false, false);
    settle();
    postKeyboard({0, 1024 - 264, 768, 264});
    picture(*window, "tablet-keyboard-up");
    editor->entryField->selectAll();
    editor->entryField->deleteBackward();
    typeText("Met #Anna and #Tom");
    // Here the alert is reached by saving directly, where the phone test gets to it through
    // showEntryDisplay.
    editor->saveEntryWithDeleteCheck(false, true, nullptr);
    settle();
    picture(*window, "tablet-hashtag-alert");
}

}  // namespace

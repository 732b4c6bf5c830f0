// Text views and fields: typing, deleting and replacing a selection call the delegate in the
// platform's order with UTF-16 ranges (emoji and combining marks included); a refused change
// leaves the text alone; input-method compositions are never lost; focus and the keyboard's
// notifications; a picture of a text view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Range;
using pf::Rect;
using namespace pf::ui;

namespace {

class ViewLog : public TextViewDelegate {
  public:
    std::vector<std::string> calls;
    bool allowChange = true, allowBegin = true, allowEnd = true;
    bool textViewShouldBeginEditing(TextView&) override {
        calls.push_back("shouldBegin");
        return allowBegin;
    }
    void textViewDidBeginEditing(TextView&) override { calls.push_back("didBegin"); }
    bool textViewShouldEndEditing(TextView&) override {
        calls.push_back("shouldEnd");
        return allowEnd;
    }
    void textViewDidEndEditing(TextView&) override { calls.push_back("didEnd"); }
    bool shouldChangeTextInRange(TextView&, Range r, const std::string& s) override {
        calls.push_back("shouldChange {" + std::to_string(r.location) + ", " +
                        std::to_string(r.length) + "} \"" + s + "\"");
        return allowChange;
    }
    void textViewDidChange(TextView& v) override { calls.push_back("didChange " + v.text()); }
    void textViewDidChangeSelection(TextView& v) override {
        auto r = v.selectedRange();
        calls.push_back("didChangeSelection {" + std::to_string(r.location) + ", " +
                        std::to_string(r.length) + "}");
    }
};

class TextInputTest : public vltest::ui::InterfaceTest {
  protected:
    TextInputTest() {
        view->setDelegate(&log);
        window->addSubview(view);
        window->update();
    }
    ~TextInputTest() override { view->resignFirstResponder(); }
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<TextView> view = std::make_shared<TextView>(Rect{0, 0, 320, 200});
    ViewLog log;
};

TEST_F(TextInputTest, TypingDeletingAndReplacingCallTheDelegateInOrderWithUTF16Ranges) {
    // "e" and a combining acute accent make one character of two units; the face is a
    // surrogate pair.
    const std::string accent = "e\xCC\x81", face = "\xF0\x9F\x98\x80";
    view->setText("ab");
    ASSERT_TRUE(view->becomeFirstResponder());
    log.calls.clear();
    typeText(face);
    typeText(accent);
    EXPECT_EQ(view->text(), "ab" + face + accent);
    EXPECT_EQ(view->selectedRange(), (Range{6, 0}));
    view->deleteBackward();  // the whole accented character
    view->deleteBackward();  // the whole face
    view->setSelectedRange({0, 2});
    typeText("X");  // replaces the selection
    EXPECT_EQ(view->text(), "X");
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{
                  "shouldChange {2, 0} \"" + face + "\"", "didChangeSelection {4, 0}",
                  "didChange ab" + face, "shouldChange {4, 0} \"" + accent + "\"",
                  "didChangeSelection {6, 0}", "didChange ab" + face + accent,
                  "shouldChange {4, 2} \"\"", "didChangeSelection {4, 0}", "didChange ab" + face,
                  "shouldChange {2, 2} \"\"", "didChangeSelection {2, 0}", "didChange ab",
                  "shouldChange {0, 2} \"X\"", "didChangeSelection {1, 0}", "didChange X"}));
}

TEST_F(TextInputTest, ARefusedChangeLeavesTextAndSelectionAlone) {
    view->setText("keep");
    view->becomeFirstResponder();
    view->setSelectedRange({1, 2});
    log.allowChange = false;
    log.calls.clear();
    typeText("zz");
    view->deleteBackward();
    EXPECT_EQ(view->text(), "keep");
    EXPECT_EQ(view->selectedRange(), (Range{1, 2}));
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"shouldChange {1, 2} \"zz\"", "shouldChange {1, 2} \"\""}));
}

TEST_F(TextInputTest, ASelectionNeverSplitsACharacter) {
    view->setText(
        "a\xF0\x9F\x98\x80"
        "b");
    view->setSelectedRange({2, 0});  // between the halves of the face
    EXPECT_EQ(view->selectedRange(), (Range{1, 0}));
    view->setSelectedRange({0, 2});
    EXPECT_EQ(view->selectedRange(), (Range{0, 3}));
    view->setSelectedRange({2, 90});
    EXPECT_EQ(view->selectedRange(), (Range{1, 3}));
}

TEST_F(TextInputTest, AnInputMethodCompositionIsShownThenCommittedAndNeverLost) {
    view->setText("x");
    view->becomeFirstResponder();
    log.calls.clear();
    view->applyInputMethod("", "ni");
    view->applyInputMethod("", "nih");
    EXPECT_EQ(view->text(), "x");
    EXPECT_EQ(view->markedText(), "nih");
    EXPECT_TRUE(log.calls.empty());
    view->applyInputMethod("\xE4\xBD\xA0", "");  // commits one character
    EXPECT_EQ(view->text(), "x\xE4\xBD\xA0");
    EXPECT_EQ(view->markedText(), "");
    // A composition still open when focus leaves is committed, not dropped.
    view->applyInputMethod("", "hao");
    view->resignFirstResponder();
    EXPECT_EQ(view->text(), "x\xE4\xBD\xA0hao");
    // Replacing units before the caret (a correction).
    view->becomeFirstResponder();
    view->applyInputMethod("HAO", "", -3, 3);
    EXPECT_EQ(view->text(), "x\xE4\xBD\xA0HAO");
}

TEST_F(TextInputTest, FocusAsksTheDelegateAndPostsTheKeyboardNotifications) {
    std::vector<std::string> events;
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers;
    for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                             kKeyboardWillHideNotification, kKeyboardDidHideNotification}) {
        observers.push_back(pf::NotificationCenter::defaultCenter().addObserver(
            name, [&](const pf::Notification& n) {
                auto rect = std::any_cast<pf::Rect>(n.payload);
                events.push_back(n.name + " " + std::to_string(int(rect.y)) + " " +
                                 std::to_string(int(rect.height)));
                log.calls.push_back(n.name);
            }));
    }
    log.allowBegin = false;
    EXPECT_FALSE(view->becomeFirstResponder());
    log.allowBegin = true;
    EXPECT_TRUE(view->becomeFirstResponder());
    // Moving to a field keeps the keyboard up.
    auto field = std::make_shared<TextField>(Rect{0, 220, 320, 31});
    window->addSubview(field);
    EXPECT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->resignFirstResponder());
    EXPECT_EQ(log.calls, (std::vector<std::string>{
                             "shouldBegin", "shouldBegin", kKeyboardWillShowNotification,
                             kKeyboardDidShowNotification, "didBegin", "shouldEnd", "didEnd",
                             kKeyboardWillHideNotification, kKeyboardDidHideNotification}));
    // No on-screen keyboard: a frame of no height at the screen's bottom.
    EXPECT_EQ(events.front(), std::string(kKeyboardWillShowNotification) + " 480 0");
}

class FieldLog : public TextFieldDelegate {
  public:
    std::vector<std::string> calls;
    bool allowReturn = true;
    bool shouldChangeCharactersInRange(TextField&, Range r, const std::string& s) override {
        calls.push_back("shouldChange {" + std::to_string(r.location) + ", " +
                        std::to_string(r.length) + "} \"" + s + "\"");
        return true;
    }
    bool textFieldShouldReturn(TextField&) override {
        calls.push_back("shouldReturn");
        return allowReturn;
    }
    void textFieldDidEndEditing(TextField&) override { calls.push_back("didEnd"); }
};

TEST_F(TextInputTest, AFieldTakesReturnAsTheReturnKeyAndClearsWithItsButton) {
    auto field = std::make_shared<TextField>(Rect{10, 220, 300, 31});
    FieldLog flog;
    field->setDelegate(&flog);
    field->clearButtonMode = TextFieldViewMode::WhileEditing;
    std::vector<std::string> actions;
    field->addTarget(
        this, [&](Control&, unsigned e) { actions.push_back(std::to_string(e)); },
        kControlEventEditingChanged | kControlEventEditingDidEndOnExit);
    window->addSubview(field);
    tap(*window, {100, 235});
    ASSERT_TRUE(field->isEditing());
    typeText("tag");
    typeText("\n");
    EXPECT_EQ(field->text(), "tag");
    EXPECT_EQ(flog.calls,
              (std::vector<std::string>{"shouldChange {0, 0} \"tag\"", "shouldReturn"}));
    EXPECT_EQ(actions,
              (std::vector<std::string>{std::to_string(kControlEventEditingChanged),
                                        std::to_string(kControlEventEditingDidEndOnExit)}));
    Rect clear = field->convertRectToView(field->clearButtonRect(), nullptr);
    ASSERT_GT(clear.width, 0);
    advance(1);
    tap(*window, {clear.x + clear.width / 2, clear.y + clear.height / 2});
    EXPECT_EQ(field->text(), "");
    field->setPlaceholder("Add a tag");
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->resignFirstResponder();
}

TEST_F(TextInputTest, PictureOfATextViewWithASelectionAndAField) {
    window->setBackgroundColor(Color::white(0.9));
    view->setFrame({10, 10, 300, 200});
    view->setFont(Font::fontWithName("Georgia", 17));
    view->setText(
        "Sunday at the lake.\n\nWe walked round the whole shore and the dog "
        "swam twice \xF0\x9F\x90\x95 \xE2\x80\x94 caf\xC3\xA9 afterwards, "
        "then home before the rain.");
    view->becomeFirstResponder();
    view->setSelectedRange({21, 9});
    auto field = std::make_shared<TextField>(Rect{10, 230, 300, 31});
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setPlaceholder("Tags");
    window->addSubview(field);
    auto typed = std::make_shared<TextField>(Rect{10, 275, 300, 31});
    typed->setBorderStyle(TextBorderStyle::RoundedRect);
    typed->setText("lake, dog");
    window->addSubview(typed);
    window->update();
    auto image = picture(*window, "text-view");
    // The selection's highlight is behind "We walked" on the third line.
    Rect caret = view->caretRectForPosition(21);
    Rect inWindow = view->convertRectToView(caret, nullptr);
    auto pixel = probe(*image, inWindow.x + 4, inWindow.y + 2);
    EXPECT_TRUE(vltest::ui::colorNear(pixel, {176, 203, 241, 255}, 30));
    EXPECT_GT(inWindow.y, 40);
}

}  // namespace

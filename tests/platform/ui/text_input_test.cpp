// Text views and fields: typing, deleting and replacing a selection call the delegate in the
// platform's order with UTF-16 ranges (emoji and combining marks included); a refused change
// leaves the text alone; input-method compositions are never lost; focus and the keyboard's
// notifications; a picture of a text view. The editing keys over every kind of character, as
// the desktop's key events bring them, mouse selection, the clipboard commands and undo.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UTF16.h"
#include "platform/ui/KeyPressQt.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UndoManager.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/InterfaceTest.h"

using pf::Range;
using pf::Rect;
using namespace pf::ui;

namespace {

// Records the calls a text view makes to its delegate as plain strings, so a test can compare the
// whole vector and check order, count and arguments at once. The three questions the view may ask
// are answered from the flags below.
class ViewLog : public TextViewDelegate {
  public:
    std::vector<std::string> calls;
    // Each question is recorded before its flag is returned, so a refused call still appears in
    // the log. With a flag set to false, a test can tell "asked and refused" from "not asked".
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
    // The range is the one about to be replaced, counted in the text as it stands before the
    // change, and the string is what takes its place. Deleting two units at 4 is therefore written
    // as shouldChange {4, 2} with an empty string in quotes.
    bool shouldChangeTextInRange(TextView&, Range r, const std::string& s) override {
        calls.push_back("shouldChange {" + std::to_string(r.location) + ", " +
                        std::to_string(r.length) + "} \"" + s + "\"");
        return allowChange;
    }
    // The text is read back from the view during the call, so an entry also proves that the view
    // already held the new text when it told the delegate.
    void textViewDidChange(TextView& v) override { calls.push_back("didChange " + v.text()); }
    void textViewDidChangeSelection(TextView& v) override {
        auto r = v.selectedRange();
        calls.push_back("didChangeSelection {" + std::to_string(r.location) + ", " +
                        std::to_string(r.length) + "}");
    }
};

// Puts one text view in the upper 200 points of a 320 by 480 window, with the log as its delegate.
// Tests that need more inputs add them from y 220 down, clear of this view, so a tap lands on the
// input meant.
class TextInputTest : public vltest::ui::InterfaceTest {
  protected:
    TextInputTest() {
        view->setDelegate(&log);
        window->addSubview(view);
        window->update();
    }
    // Ending the editing calls the delegate, which is the log. That has to happen in the
    // destructor's body, while the members still exist: log is declared last and so is destroyed
    // first.
    ~TextInputTest() override { view->resignFirstResponder(); }
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<TextView> view = std::make_shared<TextView>(Rect{0, 0, 320, 200});
    ViewLog log;
};

// Follows one text through typing, two deletions and a replacement. The first insertion is
// expected at {2, 0}, so the test also relies on the caret being at the end of "ab" after the text
// is set and focus is taken.
TEST_F(TextInputTest, TypingDeletingAndReplacingCallTheDelegateInOrderWithUTF16Ranges) {
    // "e" and a combining acute accent make one character of two units; the face is a
    // surrogate pair.
    const std::string accent = "e\xCC\x81", face = "\xF0\x9F\x98\x80";
    view->setText("ab");
    ASSERT_TRUE(view->becomeFirstResponder());
    // Taking focus has already logged its own calls. Clearing here leaves only those of the edits,
    // which the full comparison at the end needs.
    log.calls.clear();
    typeText(face);
    typeText(accent);
    EXPECT_EQ(view->text(), "ab" + face + accent);
    // Two units for "ab", two for the face and two for the accented letter put the caret at 6,
    // though a reader sees only four characters.
    EXPECT_EQ(view->selectedRange(), (Range{6, 0}));
    view->deleteBackward();  // the whole accented character
    view->deleteBackward();  // the whole face
    // A selection set from code is not reported: the expected log goes straight from "didChange
    // ab" to the question about {0, 2}, with no didChangeSelection between them.
    view->setSelectedRange({0, 2});
    typeText("X");  // replaces the selection
    EXPECT_EQ(view->text(), "X");
    // Each edit gives three entries: the question, the new selection, then the new text. The two
    // deletions ask for {4, 2} and {2, 2}, so a whole character goes in one step and no lone
    // surrogate or bare accent is left behind.
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{
                  "shouldChange {2, 0} \"" + face + "\"", "didChangeSelection {4, 0}",
                  "didChange ab" + face, "shouldChange {4, 0} \"" + accent + "\"",
                  "didChangeSelection {6, 0}", "didChange ab" + face + accent,
                  "shouldChange {4, 2} \"\"", "didChangeSelection {4, 0}", "didChange ab" + face,
                  "shouldChange {2, 2} \"\"", "didChangeSelection {2, 0}", "didChange ab",
                  "shouldChange {0, 2} \"X\"", "didChangeSelection {1, 0}", "didChange X"}));
}

// A refusal has to stop an edit before anything moves. Both edits start from the same selected
// pair of units, and the second asks for the same range as the first, which shows the first left
// no trace.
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
    // Only the two questions are logged. A didChangeSelection or didChange here would mean the
    // delegate was told of a change it had turned down.
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"shouldChange {1, 2} \"zz\"", "shouldChange {1, 2} \"\""}));
}

// The text has four units: "a" at 0, the face at 1 and 2, and "b" at 3. Index 2 is the one place
// inside a character, and each range below has an end there.
TEST_F(TextInputTest, ASelectionNeverSplitsACharacter) {
    // The literal is in two pieces because a hex escape takes in every hex digit that follows it.
    // Written together, the "b" would be read as part of the last byte's number.
    view->setText(
        "a\xF0\x9F\x98\x80"
        "b");
    view->setSelectedRange({2, 0});  // between the halves of the face
    EXPECT_EQ(view->selectedRange(), (Range{1, 0}));
    // An end that falls inside the face moves forward to 3, so the selection grows to take in the
    // whole face. A bare caret at the same place moves back to 1 instead.
    view->setSelectedRange({0, 2});
    EXPECT_EQ(view->selectedRange(), (Range{0, 3}));
    // Two corrections at once: the start goes back from 2 to 1, and the far end, 92, is cut to the
    // text's four units, which leaves a length of 3.
    view->setSelectedRange({2, 90});
    EXPECT_EQ(view->selectedRange(), (Range{1, 3}));
}

// The first argument of applyInputMethod is text to commit and the second is the composition still
// open. The composition is kept apart from text() until it is committed or focus leaves.
TEST_F(TextInputTest, AnInputMethodCompositionIsShownThenCommittedAndNeverLost) {
    view->setText("x");
    view->becomeFirstResponder();
    log.calls.clear();
    view->applyInputMethod("", "ni");
    // Each call brings the whole composition anew rather than an addition to it, so the marked
    // text becomes "nih" and not "ninih".
    view->applyInputMethod("", "nih");
    EXPECT_EQ(view->text(), "x");
    EXPECT_EQ(view->markedText(), "nih");
    // While a composition is open the stored text does not change, so the delegate is neither
    // asked nor told anything.
    EXPECT_TRUE(log.calls.empty());
    // An empty second argument closes the composition. The three bytes committed are one UTF-16
    // unit, so the text is now two units long.
    view->applyInputMethod("\xE4\xBD\xA0", "");  // commits one character
    EXPECT_EQ(view->text(), "x\xE4\xBD\xA0");
    EXPECT_EQ(view->markedText(), "");
    // A composition still open when focus leaves is committed, not dropped.
    view->applyInputMethod("", "hao");
    view->resignFirstResponder();
    EXPECT_EQ(view->text(), "x\xE4\xBD\xA0hao");
    // Replacing units before the caret (a correction).
    view->becomeFirstResponder();
    // The start is counted from the caret and the length in units. With the caret at 5, after
    // "hao", a start of -3 and a length of 3 replace units 2 to 5 and leave the two characters
    // before them alone.
    view->applyInputMethod("HAO", "", -3, 3);
    EXPECT_EQ(view->text(), "x\xE4\xBD\xA0HAO");
}

// Delegate calls and keyboard notifications go into one log, so that their order relative to each
// other can be checked and not just the order within each kind.
TEST_F(TextInputTest, FocusAsksTheDelegateAndPostsTheKeyboardNotifications) {
    std::vector<std::string> events;
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers;
    for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                             kKeyboardWillHideNotification, kKeyboardDidHideNotification}) {
        observers.push_back(pf::NotificationCenter::defaultCenter().addObserver(
            name, [&](const pf::Notification& n) {
                // std::any_cast throws std::bad_any_cast when the payload holds another type, so a
                // notification posted without a pf::Rect would make the test fail instead of
                // passing unnoticed.
                auto rect = std::any_cast<pf::Rect>(n.payload);
                events.push_back(n.name + " " + std::to_string(int(rect.y)) + " " +
                                 std::to_string(int(rect.height)));
                log.calls.push_back(n.name);
            }));
    }
    // The refused attempt may leave a single "shouldBegin" in the log. A keyboard notification
    // after it would mean the keyboard was announced for an input that never began editing.
    log.allowBegin = false;
    EXPECT_FALSE(view->becomeFirstResponder());
    log.allowBegin = true;
    EXPECT_TRUE(view->becomeFirstResponder());
    // Moving to a field keeps the keyboard up.
    auto field = std::make_shared<TextField>(Rect{0, 220, 320, 31});
    window->addSubview(field);
    // The text view gives up focus as the field takes it, which logs "shouldEnd" and "didEnd". No
    // hide or second show follows, because the keyboard passes from one input to the other. The
    // field has no delegate, so it adds no entries itself.
    EXPECT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->resignFirstResponder());
    // The show notifications come between the delegate's permission and "didBegin". The hide pair
    // comes at the very end, once the field resigns and no input takes its place.
    EXPECT_EQ(log.calls, (std::vector<std::string>{
                             "shouldBegin", "shouldBegin", kKeyboardWillShowNotification,
                             kKeyboardDidShowNotification, "didBegin", "shouldEnd", "didEnd",
                             kKeyboardWillHideNotification, kKeyboardDidHideNotification}));
    // No on-screen keyboard: a frame of no height at the screen's bottom.
    EXPECT_EQ(events.front(), std::string(kKeyboardWillShowNotification) + " 480 0");
}

// The field's counterpart of ViewLog. It records only the three calls overridden here; others a
// field may make do not show up in its list, so the expected lists leave them out.
class FieldLog : public TextFieldDelegate {
  public:
    std::vector<std::string> calls;
    bool allowReturn = true;
    bool shouldChangeCharactersInRange(TextField&, Range r, const std::string& s) override {
        calls.push_back("shouldChange {" + std::to_string(r.location) + ", " +
                        std::to_string(r.length) + "} \"" + s + "\"");
        // Edits are always allowed, so text missing from the field cannot be put down to a
        // refusal.
        return true;
    }
    bool textFieldShouldReturn(TextField&) override {
        calls.push_back("shouldReturn");
        return allowReturn;
    }
    void textFieldDidEndEditing(TextField&) override { calls.push_back("didEnd"); }
};

// Return in a single-line field is a question to the delegate and an action for targets, not a
// character to insert. The clear button is then pressed like any other place in the window.
TEST_F(TextInputTest, AFieldTakesReturnAsTheReturnKeyAndClearsWithItsButton) {
    auto field = std::make_shared<TextField>(Rect{10, 220, 300, 31});
    FieldLog flog;
    field->setDelegate(&flog);
    // The button is there only during editing, so the check below that its rectangle has a width
    // also shows that Return did not end the editing.
    field->clearButtonMode = TextFieldViewMode::WhileEditing;
    std::vector<std::string> actions;
    // One target is registered for two events by joining their bits. The handler is given the
    // single event that happened, not the mask, so the two numbers can be told apart in the list.
    field->addTarget(
        this, [&](Control&, unsigned e) { actions.push_back(std::to_string(e)); },
        kControlEventEditingChanged | kControlEventEditingDidEndOnExit);
    window->addSubview(field);
    // The field covers x 10 to 310 and y 220 to 251, so this point is inside it. Focus has to come
    // from the tap itself: nothing here calls becomeFirstResponder.
    tap(*window, {100, 235});
    ASSERT_TRUE(field->isEditing());
    typeText("tag");
    // The line break must not reach shouldChangeCharactersInRange. The expected calls hold one
    // question for "tag" and then "shouldReturn", and the text stays "tag".
    typeText("\n");
    EXPECT_EQ(field->text(), "tag");
    EXPECT_EQ(flog.calls,
              (std::vector<std::string>{"shouldChange {0, 0} \"tag\"", "shouldReturn"}));
    EXPECT_EQ(actions,
              (std::vector<std::string>{std::to_string(kControlEventEditingChanged),
                                        std::to_string(kControlEventEditingDidEndOnExit)}));
    // The button's rectangle is in the field's own coordinates, while a tap is given in the
    // window's, so it is converted first. The tap then goes to its middle.
    Rect clear = field->convertRectToView(field->clearButtonRect(), nullptr);
    ASSERT_GT(clear.width, 0);
    advance(1);
    tap(*window, {clear.x + clear.width / 2, clear.y + clear.height / 2});
    EXPECT_EQ(field->text(), "");
    field->setPlaceholder("Add a tag");
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    // Ending the editing calls the field's delegate, so it is done while flog, a local of this
    // test, still exists.
    field->resignFirstResponder();
}

// Draws a selection, an empty field with its placeholder and a filled field into one picture, then
// reads one pixel back so that the highlight is checked by numbers too.
TEST_F(TextInputTest, PictureOfATextViewWithASelectionAndAField) {
    window->setBackgroundColor(Color::white(0.9));
    view->setFrame({10, 10, 300, 200});
    view->setFont(Font::fontWithName("Georgia", 17));
    // The first sentence has 19 units and the two line breaks take 19 and 20, so the third line
    // starts at 21. The selection set below, {21, 9}, is exactly "We walked".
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
    // Four points right of the caret at 21 and two below its top lies inside the highlight. The
    // tolerance of 30 allows for small differences in how the colour is drawn.
    auto pixel = probe(*image, inWindow.x + 4, inWindow.y + 2);
    EXPECT_TRUE(vltest::ui::colorNear(pixel, {176, 203, 241, 255}, 30));
    // The view starts at y 10, so a caret below 40 cannot be on its first line. This guards
    // against a layout that drops the line breaks and still shows a highlight.
    EXPECT_GT(inWindow.y, 40);
}

// The editing keys, each from a text and a selection to a text and a selection, in both kinds
// of input. "|" in a name marks where the caret starts.
struct KeyCase {
    const char* name;
    std::string text;
    Range start;
    Key key;
    // A mask of the key modifier bits, 0 for none; kCtrl | kShift asks for both.
    unsigned modifiers;
    std::string character;        // for Key::Character
    std::string after;            // the text afterwards
    Range selected;               // the selection afterwards
    bool textViewOnly = false;    // lines of their own: a field shows the text on one
    // These go in without modifiers and matter where the same index can mean two places. A caret
    // at 34 in the wrapped Chinese text belongs to the second line only if End put it there, which
    // the starting selection alone cannot express.
    std::vector<Key> first = {};  // pressed before `key`
};

constexpr unsigned kShift = kKeyModifierShift, kCtrl = kKeyModifierControl;
const std::string kFace = "\xF0\x9F\x98\x80";  // two units
// Man, woman and girl joined by zero-width joiners: one character of eight units.
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kAcute = "e\xCC\x81";                          // two units
const std::string kShalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // four units
const std::string kOlam = "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";    // four units
const std::string kArabic = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";  // four units
const std::string kNonJoiner = "\xE2\x80\x8C";                   // U+200C
const std::string kJoiner = "\xE2\x80\x8D";                      // U+200D
const std::string kRtlMark = "\xE2\x80\x8F";                     // U+200F
const std::string kLtrIsolate = "\xE2\x81\xA6";                  // U+2066
// Sixty ideographs, no space: four lines in a text view 320 points wide, 17 to a line.
const std::string kChinese =
    "今天早上我们沿着海边一直走到灯塔下面看见渔船慢慢回到港口天空很蓝风也很轻我们在小店里喝了热茶然"
    "后坐在石头上看海鸥飞来飞去";
// The text with `typed` at UTF-16 index `at` (ideographs are one unit each).
std::string chineseWith(size_t at, const std::string& typed) {
    // The index counts UTF-16 units, so the insertion is made in that form. In UTF-8 each of these
    // ideographs takes three bytes, and index 34 would be byte 102.
    std::u16string units = pf::UTF16::fromUTF8(kChinese);
    // An index past the end makes std::u16string::insert throw std::out_of_range; one equal to the
    // length appends.
    units.insert(at, pf::UTF16::fromUTF8(typed));
    return pf::UTF16::toUTF8(units);
}

// Control+Right stops at word ends and Control+Left at word starts: from 1 to 5 and from 5 on to
// 11, but from 8 to 6 and from 6 to 0. A range does not say which end moves, so Shift+Left from
// {5, 0} is written {4, 1}. In Hebrew the directions turn round: Control+Right from 9 goes back to
// 5, the start of the second word. Expected ranges count units, so stepping over the family moves
// from 1 to 9.
const std::vector<KeyCase> kKeyCases = {
    {"left|", "hello world", {5, 0}, Key::Left, 0, "", "hello world", {4, 0}},
    {"right|", "hello world", {5, 0}, Key::Right, 0, "", "hello world", {6, 0}},
    {"shift left|", "hello world", {5, 0}, Key::Left, kShift, "", "hello world", {4, 1}},
    {"shift right grows a selection",
     "hello world",
     {2, 3},
     Key::Right,
     kShift,
     "",
     "hello world",
     {2, 4}},
    {"left collapses a selection", "hello world", {2, 3}, Key::Left, 0, "", "hello world", {2, 0}},
    {"right collapses a selection",
     "hello world",
     {2, 3},
     Key::Right,
     0,
     "",
     "hello world",
     {5, 0}},
    {"ctrl left|", "hello world", {8, 0}, Key::Left, kCtrl, "", "hello world", {6, 0}},
    {"ctrl left| from a word start",
     "hello world",
     {6, 0},
     Key::Left,
     kCtrl,
     "",
     "hello world",
     {0, 0}},
    {"ctrl right|", "hello world", {1, 0}, Key::Right, kCtrl, "", "hello world", {5, 0}},
    {"ctrl right| over a space",
     "hello world",
     {5, 0},
     Key::Right,
     kCtrl,
     "",
     "hello world",
     {11, 0}},
    {"ctrl shift left|",
     "hello world",
     {11, 0},
     Key::Left,
     kCtrl | kShift,
     "",
     "hello world",
     {6, 5}},
    {"home|", "hello world", {7, 0}, Key::Home, 0, "", "hello world", {0, 0}},
    {"end|", "hello world", {3, 0}, Key::End, 0, "", "hello world", {11, 0}},
    {"shift end|", "hello world", {3, 0}, Key::End, kShift, "", "hello world", {3, 8}},
    {"ctrl home|", "hello world", {7, 0}, Key::Home, kCtrl, "", "hello world", {0, 0}},
    {"ctrl shift end|", "hello world", {7, 0}, Key::End, kCtrl | kShift, "", "hello world", {7, 4}},
    {"backspace|", "hello world", {5, 0}, Key::Backspace, 0, "", "hell world", {4, 0}},
    {"delete|", "hello world", {5, 0}, Key::Delete, 0, "", "helloworld", {5, 0}},
    {"backspace a selection", "hello world", {1, 3}, Key::Backspace, 0, "", "ho world", {1, 0}},
    {"delete a selection", "hello world", {1, 3}, Key::Delete, 0, "", "ho world", {1, 0}},
    {"ctrl backspace|", "hello world", {11, 0}, Key::Backspace, kCtrl, "", "hello ", {6, 0}},
    {"ctrl delete|", "hello world", {0, 0}, Key::Delete, kCtrl, "", " world", {0, 0}},
    {"ctrl a", "hello world", {3, 0}, Key::Character, kCtrl, "a", "hello world", {0, 11}},
    {"typing replaces a selection",
     "hello world",
     {0, 5},
     Key::Character,
     0,
     "J",
     "J world",
     {1, 0}},
    // A character beyond U+FFFF with a key of its own, as on-screen keyboards send emoji.
    {"type a face|", "ab", {1, 0}, Key::Character, 0, kFace, "a" + kFace + "b", {3, 0}},
    // Format characters typed as keys: the Persian non-joiner, joiners, direction marks.
    {"type a zero-width non-joiner|",
     "mikh",
     {2, 0},
     Key::Character,
     0,
     kNonJoiner,
     "mi" + kNonJoiner + "kh",
     {3, 0}},
    {"type a zero-width joiner|", "kh", {2, 0}, Key::Character, 0, kJoiner, "kh" + kJoiner, {3, 0}},
    {"type a right-to-left mark|",
     "z",
     {0, 0},
     Key::Character,
     0,
     kRtlMark,
     kRtlMark + "z",
     {1, 0}},
    {"type a left-to-right isolate|",
     "ab",
     {1, 0},
     Key::Character,
     0,
     kLtrIsolate,
     "a" + kLtrIsolate + "b",
     {2, 0}},
    {"backspace at the start does nothing", "hi", {0, 0}, Key::Backspace, 0, "", "hi", {0, 0}},
    {"delete at the end does nothing", "hi", {2, 0}, Key::Delete, 0, "", "hi", {2, 0}},
    // Emoji: surrogate pairs and joined sequences are one character.
    {"right| over a face", "a" + kFace + "b", {1, 0}, Key::Right, 0, "", "a" + kFace + "b", {3, 0}},
    {"left| over a face", "a" + kFace + "b", {3, 0}, Key::Left, 0, "", "a" + kFace + "b", {1, 0}},
    {"backspace| a face", "a" + kFace + "b", {3, 0}, Key::Backspace, 0, "", "ab", {1, 0}},
    {"delete| a face", "a" + kFace + "b", {1, 0}, Key::Delete, 0, "", "ab", {1, 0}},
    {"right| over a family",
     "x" + kFamily + "y",
     {1, 0},
     Key::Right,
     0,
     "",
     "x" + kFamily + "y",
     {9, 0}},
    {"backspace| a family", "x" + kFamily + "y", {9, 0}, Key::Backspace, 0, "", "xy", {1, 0}},
    {"shift left| over a family",
     "x" + kFamily,
     {9, 0},
     Key::Left,
     kShift,
     "",
     "x" + kFamily,
     {1, 8}},
    // A base with a combining mark is one character.
    {"right| over an accent", kAcute + "x", {0, 0}, Key::Right, 0, "", kAcute + "x", {2, 0}},
    {"shift right| over an accent",
     kAcute + "x",
     {0, 0},
     Key::Right,
     kShift,
     "",
     kAcute + "x",
     {0, 2}},
    {"backspace| an accent", kAcute + "x", {2, 0}, Key::Backspace, 0, "", "x", {0, 0}},
    {"delete| an accent", "x" + kAcute, {1, 0}, Key::Delete, 0, "", "x", {1, 0}},
    {"ctrl right| ends a word with accents",
     "caf" + kAcute + " ok",
     {0, 0},
     Key::Right,
     kCtrl,
     "",
     "caf" + kAcute + " ok",
     {5, 0}},
    // Right-to-left text: left goes forward, right goes back.
    {"left| in Hebrew", kShalom, {1, 0}, Key::Left, 0, "", kShalom, {2, 0}},
    {"right| in Hebrew", kShalom, {1, 0}, Key::Right, 0, "", kShalom, {0, 0}},
    {"shift left| in Arabic", kArabic, {0, 0}, Key::Left, kShift, "", kArabic, {0, 1}},
    {"ctrl left| in Hebrew",
     kShalom + " " + kOlam,
     {0, 0},
     Key::Left,
     kCtrl,
     "",
     kShalom + " " + kOlam,
     {4, 0}},
    {"ctrl right| in Hebrew",
     kShalom + " " + kOlam,
     {9, 0},
     Key::Right,
     kCtrl,
     "",
     kShalom + " " + kOlam,
     {5, 0}},
    {"backspace| in Hebrew",
     kShalom,
     {2, 0},
     Key::Backspace,
     0,
     "",
     "\xD7\xA9\xD7\x95\xD7\x9D",
     {1, 0}},
    // Home and End go to the start and end of the line in reading order, whichever side it
    // starts at: a Hebrew line in an English entry and in a Hebrew one, digits after Hebrew.
    {"home| on a Hebrew line of an English entry",
     "Morning notes.\n" + kShalom + " " + kOlam,
     {17, 0},
     Key::Home,
     0,
     "",
     "Morning notes.\n" + kShalom + " " + kOlam,
     {15, 0},
     true},
    {"end| on a Hebrew line of an English entry",
     "Morning notes.\n" + kShalom + " " + kOlam,
     {17, 0},
     Key::End,
     0,
     "",
     "Morning notes.\n" + kShalom + " " + kOlam,
     {24, 0},
     true},
    {"shift end| on a Hebrew line of an English entry",
     "Morning notes.\n" + kShalom + " " + kOlam,
     {17, 0},
     Key::End,
     kShift,
     "",
     "Morning notes.\n" + kShalom + " " + kOlam,
     {17, 7},
     true},
    {"shift home| on a Hebrew line of an English entry",
     "Morning notes.\n" + kShalom + " " + kOlam,
     {17, 0},
     Key::Home,
     kShift,
     "",
     "Morning notes.\n" + kShalom + " " + kOlam,
     {15, 2},
     true},
    {"home| on a line of a Hebrew entry",
     kShalom + "\n" + kOlam + " " + kShalom,
     {7, 0},
     Key::Home,
     0,
     "",
     kShalom + "\n" + kOlam + " " + kShalom,
     {5, 0},
     true},
    {"end| on a line of a Hebrew entry",
     kShalom + "\n" + kOlam + " " + kShalom,
     {7, 0},
     Key::End,
     0,
     "",
     kShalom + "\n" + kOlam + " " + kShalom,
     {14, 0},
     true},
    {"shift end| on a line of a Hebrew entry",
     kShalom + "\n" + kOlam + " " + kShalom,
     {7, 0},
     Key::End,
     kShift,
     "",
     kShalom + "\n" + kOlam + " " + kShalom,
     {7, 7},
     true},
    {"home| on digits after a Hebrew line",
     kShalom + "\n2024",
     {7, 0},
     Key::Home,
     0,
     "",
     kShalom + "\n2024",
     {5, 0},
     true},
    {"end| on digits after a Hebrew line",
     kShalom + "\n2024",
     {7, 0},
     Key::End,
     0,
     "",
     kShalom + "\n2024",
     {9, 0},
     true},
    {"shift end| on digits after a Hebrew line",
     kShalom + "\n2024",
     {6, 0},
     Key::End,
     kShift,
     "",
     kShalom + "\n2024",
     {6, 3},
     true},
    // The second line of a paragraph wrapped without spaces (units 17 to 34): its end is the
    // third line's start, and the caret End puts there stays on the second line.
    {"end then home| on a wrapped Chinese line",
     kChinese,
     {20, 0},
     Key::Home,
     0,
     "",
     kChinese,
     {17, 0},
     true,
     {Key::End}},
    {"end then end| on a wrapped Chinese line",
     kChinese,
     {20, 0},
     Key::End,
     0,
     "",
     kChinese,
     {34, 0},
     true,
     {Key::End}},
    {"end, end, then a digit on a wrapped Chinese line",
     kChinese,
     {20, 0},
     Key::Character,
     0,
     "1",
     chineseWith(34, "1"),
     {35, 0},
     true,
     {Key::End, Key::End}},
    {"end, home, then a digit on a wrapped Chinese line",
     kChinese,
     {20, 0},
     Key::Character,
     0,
     "2",
     chineseWith(17, "2"),
     {18, 0},
     true,
     {Key::End, Key::Home}},
    {"end then shift home| on a wrapped Chinese line",
     kChinese,
     {20, 0},
     Key::Home,
     kShift,
     "",
     kChinese,
     {17, 17},
     true,
     {Key::End}},
    {"ctrl backspace| in Arabic",
     "ab " + kArabic,
     {7, 0},
     Key::Backspace,
     kCtrl,
     "",
     "ab ",
     {3, 0}},
};

// Turns a range into text such as {4, 1}, so that a failed comparison prints the numbers.
std::string describe(Range r) {
    return "{" + std::to_string(r.location) + ", " + std::to_string(r.length) + "}";
}

// The key event the desktop sends for a case: Qt's code, the modifiers and the text typed (for
// a character, its upper case as the code; with Control, a control character as the text).
std::unique_ptr<QKeyEvent> desktopKeyEvent(const KeyCase& c) {
    Qt::KeyboardModifiers modifiers;
    if (c.modifiers & kShift)
        modifiers |= Qt::ShiftModifier;
    if (c.modifiers & kCtrl)
        modifiers |= Qt::ControlModifier;
    // A character case must carry at least one character, since the key code is taken from the
    // first one.
    if (c.key == Key::Character) {
        QString text = QString::fromStdString(c.character);
        // Converting to UCS-4 first gives the whole code point. Taking the first QChar of a face
        // would give half of a surrogate pair, which is no character at all.
        const int code = int(QChar::toUpper(text.toUcs4().front()));
        // Control with a letter arrives as a control character: "a" has the code of "A", 65, and
        // taking away 64 for "@" gives U+0001. The code still names the letter, so Control+A has
        // to be recognised from that and not from the text.
        if (c.modifiers & kCtrl)
            text = QString(QChar(code - '@'));
        return std::make_unique<QKeyEvent>(QEvent::KeyPress, code, modifiers, text);
    }
    // Keys that type nothing are sent with a code and no text. A case that uses another such key
    // needs an entry here first.
    const std::vector<std::pair<Key, int>> codes = {
        {Key::Left, Qt::Key_Left},           {Key::Right, Qt::Key_Right},   {Key::Up, Qt::Key_Up},
        {Key::Down, Qt::Key_Down},           {Key::Home, Qt::Key_Home},     {Key::End, Qt::Key_End},
        {Key::Backspace, Qt::Key_Backspace}, {Key::Delete, Qt::Key_Delete},
    };
    for (const auto& [key, code] : codes) {
        if (key == c.key)
            return std::make_unique<QKeyEvent>(QEvent::KeyPress, code, modifiers);
    }
    // ADD_FAILURE records the problem but does not stop anything. The null pointer returned next
    // makes the caller's ASSERT_TRUE end the test before the event is used.
    ADD_FAILURE() << "no desktop key for " << c.name;
    return nullptr;
}

// Runs the whole table with a text view and then a field for each case, reusing the same two
// objects. Each round therefore has to set text, focus and selection anew, or it would begin from
// what the last case left.
TEST_F(TextInputTest, TheEditingKeysMoveSelectAndDeleteByCharacterWordAndLine) {
    auto field = std::make_shared<TextField>(Rect{0, 220, 320, 31});
    window->addSubview(field);
    for (const auto& c : kKeyCases) {
        for (bool inField : {false, true}) {
            if (inField && c.textViewOnly)
                continue;
            // Without this a failure would point to the same few lines for every case. The trace
            // adds the case's name and the kind of input.
            SCOPED_TRACE(std::string(c.name) + (inField ? " (field)" : " (text view)"));
            if (inField) {
                field->setText(c.text);
                ASSERT_TRUE(field->becomeFirstResponder());
                // The selection is set last because it is fitted to the text held at that moment.
                // Set before the text, it would be cut to the length of the previous case.
                field->setSelectedRange(c.start);
            } else {
                view->setText(c.text);
                ASSERT_TRUE(view->becomeFirstResponder());
                view->setSelectedRange(c.start);
            }
            // The preparing keys use the shorter pressKey path; only the key under test is built
            // as a desktop event and converted.
            for (Key key : c.first)
                pressKey(key);
            // As the window hands on the desktop's key events.
            auto event = desktopKeyEvent(c);
            ASSERT_TRUE(event);
            // The key must count as handled even when it has nothing to do, as with Backspace at
            // the start of the text or Delete at its end.
            EXPECT_TRUE(deliverKeyPress(keyPressFromQt(*event)));
            pump();
            EXPECT_EQ(inField ? field->text() : view->text(), c.after);
            EXPECT_EQ(describe(inField ? field->selectedRange() : view->selectedRange()),
                      describe(c.selected));
        }
    }
    field->resignFirstResponder();
}

// A key whose text is only control characters types nothing; with text beside them, the text
// alone goes in.
TEST_F(TextInputTest, ControlCharactersFromAKeyStayOutOfTheText) {
    auto field = std::make_shared<TextField>(Rect{0, 220, 320, 31});
    window->addSubview(field);
    // The caret stands between "a" and "b", so whatever gets through shows up in the middle. The
    // last case joins a C1 control with U+200C: the control is dropped, while the non-joiner, a
    // format character, stays.
    const std::vector<std::pair<QString, std::string>> cases = {
        {QString(QChar(0x07)), "ab"},         // C0 (bell)
        {QString(QChar(0x7F)), "ab"},         // DEL
        {QString(QChar(0x85)), "ab"},         // C1 (next line)
        {QString(QChar(0x1B)) + "x", "axb"},  // a control before a letter
        {QString(QChar(0x9F)) + QChar(0x200C), "a" + kNonJoiner + "b"},
    };
    for (const auto& [text, after] : cases) {
        for (bool inField : {false, true}) {
            // The trace gives the first character's code in hex because a control character itself
            // would not be readable in the output. It needs a text that is not empty.
            SCOPED_TRACE("U+" + QString::number(text.at(0).unicode(), 16).toStdString() +
                         (inField ? " (field)" : " (text view)"));
            if (inField) {
                field->setText("ab");
                ASSERT_TRUE(field->becomeFirstResponder());
                field->setSelectedRange({1, 0});
            } else {
                view->setText("ab");
                ASSERT_TRUE(view->becomeFirstResponder());
                view->setSelectedRange({1, 0});
            }
            // With an unknown key code the text is the only thing that could be inserted, so the
            // result depends on how the text is filtered and not on the key.
            const QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
            deliverKeyPress(keyPressFromQt(event));
            pump();
            EXPECT_EQ(inField ? field->text() : view->text(), after);
        }
    }
    field->resignFirstResponder();
}

// The lines start at 0, 4 and 8, and the text ends at 13. These keys need more than one line or
// insert a break, which is why they are tried on the text view alone.
TEST_F(TextInputTest, ATextViewMovesByLinesTakesTabsAndLineBreaks) {
    view->setText("one\ntwo\nthree");
    ASSERT_TRUE(view->becomeFirstResponder());
    view->setSelectedRange({5, 0});  // t|wo
    // From 5, one letter into "two", Up goes to one letter into "one", index 1. Shift+Down then
    // goes back to 5 while 1 stays fixed, which selects the four units from 1.
    pressKey(Key::Up);
    EXPECT_EQ(view->selectedRange(), (Range{1, 0}));
    pressKey(Key::Down, kShift);
    EXPECT_EQ(view->selectedRange(), (Range{1, 4}));
    view->setSelectedRange({5, 0});
    pressKey(Key::Home);
    EXPECT_EQ(view->selectedRange(), (Range{4, 0}));
    // End stops at 7, before the line break. One index further would already be the start of
    // "three".
    pressKey(Key::End);
    EXPECT_EQ(view->selectedRange(), (Range{7, 0}));
    // The first Down goes from the end of "two" into the last line. The second has no line to go
    // to and moves to the end of the text instead of staying put.
    pressKey(Key::Down);
    pressKey(Key::Down);
    EXPECT_EQ(view->selectedRange(), (Range{13, 0})) << "past the last line: the end";
    pressKey(Key::Tab);
    pressKey(Key::Return);
    EXPECT_EQ(view->text(), "one\ntwo\nthree\t\n");
    // A long paragraph wraps at spaces: Home and End keep to the line shown.
    std::string words;
    // The result is 150 units of "word " repeated, and index 62 is inside the thirteenth word.
    // Where the lines break depends on the font, so the checks below use the spaces around the
    // result rather than fixed numbers.
    for (int i = 0; i < 30; ++i)
        words += "word ";
    view->setText(words);
    view->setSelectedRange({62, 0});
    pressKey(Key::Home);
    size_t start = view->selectedRange().location;
    EXPECT_GT(start, 0u);
    EXPECT_LE(start, 62u);
    // The character before the start must be a space, since the paragraph has no other place to
    // break. Home therefore found the start of a wrapped line and not that of the paragraph, which
    // is 0.
    EXPECT_EQ(words[start - 1], ' ') << "a line starts after a space";
    pressKey(Key::End);
    size_t end = view->selectedRange().location;
    EXPECT_GE(end, 62u);
    // The last space is at 149. A smaller result shows that End stopped within the paragraph
    // rather than going to its last line.
    EXPECT_LT(end, words.size() - 1);
    EXPECT_EQ(words[end], ' ') << "a line ends before the space it broke at";
    // Both positions have the same height on screen, so Home and End found the two ends of one and
    // the same line.
    EXPECT_EQ(view->caretRectForPosition(start).y, view->caretRectForPosition(end).y);
}

// A Hebrew paragraph wrapped over three lines, each starting at the right margin: clicks, Up,
// Down, Home and End keep to the line meant.
TEST_F(TextInputTest, AWrappedRightToLeftParagraphKeepsClicksAndKeysOnTheirLine) {
    // The lines as the caret shows them: where each starts and ends (before the space it broke
    // at; the last at the text's end).
    struct Line {
        size_t start, end;
        double y;
    };
    // Finds the lines from outside, by asking for the caret's height at every index up to and
    // including the text's end. A new height starts a new line.
    auto linesOf = [&](const std::u16string& units) {
        std::vector<Line> lines;
        for (size_t i = 0; i <= units.size(); ++i) {
            const double y = view->caretRectForPosition(i).y;
            if (lines.empty() || y != lines.back().y) {
                // The line before ends one index earlier, at the space it broke at. If index 30
                // were the first with a new height, the line above would end at 29. This holds
                // only for text that breaks at spaces.
                if (!lines.empty())
                    lines.back().end = i - 1;
                // The end is set to the text's length for now and corrected when a further line is
                // found, so the last line keeps it.
                lines.push_back({i, units.size(), y});
            }
        }
        return lines;
    };
    std::string text;
    std::u16string units;
    std::vector<Line> lines;
    // Words until the third line holds a few: shorter than the others.
    for (int words = 0; words < 200; ++words) {
        text += (words ? " " : "") + (words % 2 ? kOlam : kShalom);
        units = pf::UTF16::fromUTF8(text);
        // The heights come from the view's own layout, so the longer text has to be in the view
        // before the lines are measured again.
        view->setText(text);
        lines = linesOf(units);
        if (lines.size() == 3 && lines[2].end - lines[2].start > 10)
            break;
    }
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_TRUE(view->becomeFirstResponder());
    for (size_t k = 0; k < 2; ++k)
        ASSERT_EQ(units[lines[k].end], u' ') << "line " << k << " broke at a space";
    const Rect frame = view->convertRectToView(view->bounds(), nullptr);
    for (size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(k));
        const Line& line = lines[k];
        const double middle = frame.y + TextView::kTextPadding + line.y + 5;
        // A click at each edge: the right one is the line's start, the left one its end.
        advance(2);
        tap(*window, {frame.x + frame.width - 2, middle});
        EXPECT_EQ(describe(view->selectedRange()), describe({line.start, 0})) << "right edge";
        advance(2);
        tap(*window, {frame.x + 2, middle});
        EXPECT_EQ(describe(view->selectedRange()), describe({line.end, 0})) << "left edge";
        // Home and End from within the line.
        view->setSelectedRange({line.start + 3, 0});
        // Home is pressed from where End left the caret, so it also shows that a caret at the
        // line's end still counts as being on that line.
        pressKey(Key::End);
        EXPECT_EQ(describe(view->selectedRange()), describe({line.end, 0})) << "End";
        pressKey(Key::Home);
        EXPECT_EQ(describe(view->selectedRange()), describe({line.start, 0})) << "Home";
        // Down and Up from the line's start: the start of the line below or above.
        view->setSelectedRange({line.start, 0});
        pressKey(Key::Down);
        // Below the last line there is nothing to go to, so Down gives the end of the text. Up
        // from the first line gives 0 in the same way.
        EXPECT_EQ(view->selectedRange().location,
                  k + 1 < lines.size() ? lines[k + 1].start : units.size())
            << "Down from the start";
        view->setSelectedRange({line.start, 0});
        pressKey(Key::Up);
        EXPECT_EQ(view->selectedRange().location, k > 0 ? lines[k - 1].start : 0u)
            << "Up from the start";
        // From the line's end: on the line below or above, near the same place.
        const double x = view->caretRectForPosition(line.end).x;
        // One pass for Down and one for Up, each starting again from the line's end. The x taken
        // above is what the caret should keep to on the other line.
        for (int step : {1, -1}) {
            view->setSelectedRange({line.end, 0});
            pressKey(step > 0 ? Key::Down : Key::Up);
            const size_t at = view->selectedRange().location;
            // Signed on purpose: for the first line and a step of -1 the result has to be -1,
            // while size_t would wrap round to a huge number and look like a line past the last.
            const long to = long(k) + step;
            if (to < 0) {
                EXPECT_EQ(at, 0u) << "Up from the first line's end";
            } else if (to >= long(lines.size())) {
                EXPECT_EQ(at, units.size()) << "Down from the last line's end";
            } else {
                // These lines start at the right and end at the left. The short last line stops
                // before reaching the left side, so a caret coming from a longer line lands at its
                // end. On the other lines it must stay within 12 points of x unless it stopped at
                // the line's end.
                const Line& other = lines[size_t(to)];
                EXPECT_GE(at, other.start) << "from the end, by " << step;
                EXPECT_LE(at, other.end) << "from the end, by " << step;
                // The last line is short: its own end, left of its text.
                if (size_t(to) + 1 == lines.size())
                    EXPECT_EQ(at, other.end);
                else if (at != other.end)
                    EXPECT_NEAR(view->caretRectForPosition(at).x, x, 12) << "by " << step;
            }
        }
    }
}

// A paragraph wrapped without spaces: where a line ends the next starts, at the same index.
// End, Shift+End, a click past a line's end and Up or Down to a line's end keep the caret at
// the end of the line it ends; any other move lets it go to the next line's start.
TEST_F(TextInputTest, ACaretAtTheEndOfALineWrappedWithoutSpacesStaysOnThatLine) {
    view->setText(kChinese);
    ASSERT_TRUE(view->becomeFirstResponder());
    // Where each line is drawn: the caret inside it.
    auto lineY = [&](size_t k) { return view->caretRectForPosition(17 * k + 3).y; };
    // With 17 units to a line, 17k + 3 is well inside line k, and 17k + 16 is the last index
    // before the one shared with the next line. For the last line that gives 67, past the 60
    // units, and the caret is still expected on that line.
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        if (k > 0)
            EXPECT_GT(lineY(k), lineY(k - 1)) << "a line of its own";
        EXPECT_EQ(view->caretRectForPosition(17 * k + 16).y, lineY(k));
    }
    // Index 34 alone does not say which line is meant. For the current caret the view adds what it
    // remembers from the last move, so this same call gives the second line's height after End and
    // the third's after Left.
    auto caret = [&] { return view->caretRectForPosition(view->selectedRange().location); };
    view->setSelectedRange({20, 0});
    pressKey(Key::End);
    EXPECT_EQ(view->selectedRange(), (Range{34, 0}));
    EXPECT_EQ(caret().y, lineY(1)) << "shown at the second line's end";
    // At the end of the second line the caret is to the right of index 33. Drawn at the start of
    // the third it would be at the left margin instead.
    EXPECT_GT(caret().x, view->caretRectForPosition(33).x);
    picture(*view, "caret-at-a-wrapped-line-end");

    // Up and Down from a line's end: the ends of the lines above and below.
    pressKey(Key::Down);
    EXPECT_EQ(view->selectedRange(), (Range{51, 0}));
    EXPECT_EQ(caret().y, lineY(2));
    // The two presses go from 51 to 34 and on to 17. The caret is on the first line's end each
    // time it is drawn, not on the start of the second line, though 17 is both.
    pressKey(Key::Up);
    pressKey(Key::Up);
    EXPECT_EQ(view->selectedRange(), (Range{17, 0}));
    EXPECT_EQ(caret().y, lineY(0));

    // Other moves let it go: the same index is then the next line's start.
    view->setSelectedRange({20, 0});
    pressKey(Key::End);
    // Right goes to 35, on the third line, and Left comes back to 34 from there. The index is the
    // same as after End, but now it stands for the third line's start.
    pressKey(Key::Right);
    pressKey(Key::Left);
    EXPECT_EQ(view->selectedRange(), (Range{34, 0}));
    EXPECT_EQ(caret().y, lineY(2));
    pressKey(Key::Home);
    EXPECT_EQ(view->selectedRange(), (Range{34, 0})) << "already the third line's start";

    // Shift+End selects to the second line's end; Shift+Home then goes back over that line.
    view->setSelectedRange({20, 0});
    pressKey(Key::End, kShift);
    // From 20 to the line's end at 34 is 14 units.
    EXPECT_EQ(view->selectedRange(), (Range{20, 14}));
    // The fixed end stays at 20 while the moving one goes from 34 to 17, which leaves {17, 3}. If
    // the moving end counted as being on the third line, Home would find itself already at that
    // line's start and stay at 34.
    pressKey(Key::Home, kShift);
    EXPECT_EQ(view->selectedRange(), (Range{17, 3}));

    // A click past the second line's end puts the caret there, at that end.
    const Rect frame = view->convertRectToView(view->bounds(), nullptr);
    const double middle = frame.y + lineY(1) + 5;
    advance(2);
    tap(*window, {frame.maxX() - 2, middle});
    EXPECT_EQ(view->selectedRange(), (Range{34, 0}));
    EXPECT_EQ(caret().y, lineY(1));
    // Home leads to 17 only if the click left the caret on the second line; from the start of the
    // third it would not move.
    pressKey(Key::Home);
    EXPECT_EQ(view->selectedRange(), (Range{17, 0}));
}

// Keys take the same path through the delegate as typed text, with the question first, then the
// selection, then the text. A plain move gives the selection entry alone.
TEST_F(TextInputTest, KeysKeepTheDelegatesOrderAndAMoveOnlyChangesTheSelection) {
    view->setText("one two");
    ASSERT_TRUE(view->becomeFirstResponder());
    log.calls.clear();
    pressKey(Key::Left, kCtrl);
    pressKey(Key::Backspace, kCtrl);
    // The caret is at 0 before and after this key, yet a selection call is still expected, because
    // the edit reports the selection whether or not its numbers changed.
    pressKey(Key::Delete);
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"didChangeSelection {4, 0}", "shouldChange {0, 4} \"\"",
                                        "didChangeSelection {0, 0}", "didChange two",
                                        "shouldChange {0, 1} \"\"", "didChangeSelection {0, 0}",
                                        "didChange wo"}));
    // The refusal is tried with a word deletion as well, so the question has to cover key commands
    // and not only single characters.
    log.allowChange = false;
    pressKey(Key::Delete, kCtrl);
    EXPECT_EQ(view->text(), "wo") << "a refused key edit changes nothing";
}

// Tab means two things here: in a field it moves focus, in a text view it is text. Shift+Tab moves
// focus from both.
TEST_F(TextInputTest, TabMovesBetweenFieldsAndStaysInATextViewThatTakesTabs) {
    auto first = std::make_shared<TextField>(Rect{0, 220, 320, 31});
    auto second = std::make_shared<TextField>(Rect{0, 260, 320, 31});
    auto hidden = std::make_shared<TextField>(Rect{0, 300, 320, 31});
    hidden->setHidden(true);
    window->addSubview(first);
    // The hidden field is added between the other two, while its frame lies below them both. It is
    // therefore in the way whether inputs are taken in the order they were added or by position.
    window->addSubview(hidden);
    window->addSubview(second);
    ASSERT_TRUE(first->becomeFirstResponder());
    EXPECT_TRUE(pressKey(Key::Tab));
    EXPECT_TRUE(second->isFirstResponder()) << "the hidden field is passed over";
    EXPECT_TRUE(pressKey(Key::Tab));
    EXPECT_TRUE(view->isFirstResponder()) << "round to the first input of the window";
    EXPECT_TRUE(pressKey(Key::Tab));
    EXPECT_TRUE(view->isFirstResponder());
    // The view's text was empty, so this one character shows that the key was typed and that it
    // was typed once.
    EXPECT_EQ(view->text(), "\t");
    // The view is the first input, so going back from it leads round to the last visible one. The
    // tab already typed stays in the view.
    EXPECT_TRUE(pressKey(Key::Tab, kShift));
    EXPECT_TRUE(second->isFirstResponder()) << "Shift+Tab goes back";
    EXPECT_EQ(second->text(), "");
    second->resignFirstResponder();
}

// Presses at the same place close together count up: one puts the caret, two take the word, three
// the paragraph. The calls to advance let enough time pass for the next press to count as a first
// one again.
TEST_F(TextInputTest, TheMouseSelectsByPressDragDoubleAndTriplePress) {
    view->setText("alpha beta gamma\nsecond line here");
    ASSERT_TRUE(view->becomeFirstResponder());
    window->update();
    // Gives a window point one unit right of the caret for an index and halfway down it, so the
    // nearest place between two characters is that index.
    auto at = [&](size_t index) {
        Rect caret = view->convertRectToView(view->caretRectForPosition(index), nullptr);
        return pf::Point{caret.x + 1, caret.y + caret.height / 2};
    };
    tap(*window, at(8));
    EXPECT_EQ(view->selectedRange(), (Range{8, 0}));
    log.calls.clear();
    tap(*window, at(8));  // the second press of a double press
    EXPECT_EQ(view->selectedRange(), (Range{6, 4})) << "the word";
    // One entry only: the second press goes straight to the word and does not report a caret at 8
    // on the way.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"didChangeSelection {6, 4}"}));
    tap(*window, at(8));
    EXPECT_EQ(view->selectedRange(), (Range{0, 16})) << "the paragraph, without its break";
    advance(2);
    // Index 20 is three letters into the second paragraph, so the selection crosses the line
    // break. Both ends count from where the button went down, at 2.
    drag(*window, {at(2), at(5), at(20)});
    EXPECT_EQ(view->selectedRange(), (Range{2, 18})) << "a drag selects rather than scrolls";
    advance(2);
    // The press at 12 stays fixed as the pointer goes back to 3. The range starts at the smaller
    // index and has a length of 9, since a length cannot be negative.
    drag(*window, {at(12), at(3)});
    EXPECT_EQ(view->selectedRange(), (Range{3, 9})) << "dragging back from the press";

    auto field = std::make_shared<TextField>(Rect{0, 220, 320, 31});
    window->addSubview(field);
    field->setText("tags and more");
    window->update();
    auto inField = [&](size_t index) {
        Rect caret = field->convertRectToView(field->caretRectForPosition(index), nullptr);
        return pf::Point{caret.x + 1, caret.y + caret.height / 2};
    };
    advance(2);
    // This tap does two things, and it also counts as the first of a double press: the next tap at
    // the same place selects "and", which is {5, 3}.
    tap(*window, inField(6));  // gives focus and puts the caret
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->selectedRange(), (Range{6, 0}));
    tap(*window, inField(6));
    EXPECT_EQ(field->selectedRange(), (Range{5, 3}));
    advance(2);
    drag(*window, {inField(1), inField(9)});
    EXPECT_EQ(field->selectedRange(), (Range{1, 8}));
    field->resignFirstResponder();
}

// The pasteboard is the shared one from the test's base, which records what is written to it. That
// makes it possible to see a write that should not have happened, not just the final content.
TEST_F(TextInputTest, CutCopyAndPasteGoThroughTheGeneralPasteboard) {
    view->setText("hello world");
    ASSERT_TRUE(view->becomeFirstResponder());
    view->setSelectedRange({6, 5});
    pressKey("c", kCtrl);
    EXPECT_EQ(pasteboard->string(), "world");
    view->setSelectedRange({0, 6});
    pressKey("x", kCtrl);
    EXPECT_EQ(view->text(), "world");
    EXPECT_EQ(pasteboard->string(), "hello ");
    view->setSelectedRange({5, 0});
    pressKey("v", kCtrl);
    EXPECT_EQ(view->text(), "worldhello ");
    EXPECT_EQ(view->selectedRange(), (Range{11, 0}));
    // Copy and cut each wrote once. The paste only read, so it adds neither an entry nor a change
    // to the count.
    EXPECT_EQ(pasteboard->writes(), (std::vector<std::string>{"string:world", "string:hello "}));
    EXPECT_EQ(pasteboard->changeCount(), 2);

    // A field pastes line breaks as spaces; a secure one never gives its text away.
    auto field = std::make_shared<TextField>(Rect{0, 220, 320, 31});
    window->addSubview(field);
    pasteboard->setString("two\nlines");
    ASSERT_TRUE(field->becomeFirstResponder());
    pressKey("v", kCtrl);
    EXPECT_EQ(field->text(), "two lines");
    // Secure entry is switched on before the text is set, so the field never holds "secret" as
    // open text. Copy and cut are then tried by key and by direct call, since each way has to
    // refuse on its own.
    field->setSecureTextEntry(true);
    field->setText("secret");
    pressKey("a", kCtrl);
    pressKey("c", kCtrl);
    pressKey("x", kCtrl);
    field->copy();
    field->cut();
    EXPECT_EQ(pasteboard->string(), "two\nlines");
    // Cut must not delete either. Removing the text without copying it would lose it.
    EXPECT_EQ(field->text(), "secret");
    auto items = field->editMenuItems();
    // An assertion and not an expectation, because the lines after it index into the list.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].title, "Cut");
    EXPECT_FALSE(items[0].enabled);
    EXPECT_FALSE(items[1].enabled);
    field->resignFirstResponder();
}

// Walks through the states that decide what is enabled: a caret in text, a selection, and an empty
// text with a filled pasteboard. Each action is then run through its menu item.
TEST_F(TextInputTest, TheEditMenuOffersWhatAppliesAndDoesIt) {
    view->setText("menu");
    ASSERT_TRUE(view->becomeFirstResponder());
    view->setSelectedRange({4, 0});
    // Writes each title followed by "+" if it is enabled and "-" if not, so one string shows the
    // order and state of the whole menu.
    auto titles = [](const std::vector<EditMenuItem>& items) {
        std::string out;
        for (const auto& item : items)
            out += item.title + (item.enabled ? "+ " : "- ");
        return out;
    };
    // Paste is off because nothing has been copied yet, so the pasteboard has to be empty when
    // this test begins.
    EXPECT_EQ(titles(view->editMenuItems()), "Cut- Copy- Paste- Select All+ ");
    auto items = view->editMenuItems();
    items[3].perform();
    EXPECT_EQ(view->selectedRange(), (Range{0, 4}));
    EXPECT_EQ(titles(view->editMenuItems()), "Cut+ Copy+ Paste- Select All+ ");
    view->editMenuItems()[0].perform();
    EXPECT_EQ(view->text(), "");
    // The cut reverses the picture: there is something to paste, but no text left to cut, copy or
    // select.
    EXPECT_EQ(titles(view->editMenuItems()), "Cut- Copy- Paste+ Select All- ");
    view->editMenuItems()[2].perform();
    // The menu is asked for again before each action, so the item belongs to the state at that
    // moment. The caret ends after the first paste, and the second one goes in behind it.
    view->editMenuItems()[2].perform();
    EXPECT_EQ(view->text(), "menumenu");
}

// Undo and redo of the edits a person makes, each restoring text and selection.
class UndoTest : public TextInputTest {
  protected:
    // Runs after the fixture's constructor. If the assertion fails here, googletest skips the
    // test's body, so no keys are sent to a view that has no focus.
    void SetUp() override {
        view->setText("");
        ASSERT_TRUE(view->becomeFirstResponder());
    }
    void undo() { pressKey("z", kCtrl); }
    void redo() { pressKey("z", kCtrl | kShift); }
    // Text and selection in one string, because an undo has to bring back both. With no text it
    // starts with the space: " {0, 0}".
    std::string state() { return view->text() + " " + describe(view->selectedRange()); }
};

TEST_F(UndoTest, TypingIsOneStepUntilAPauseOrASelectionChange) {
    typeText("a");
    typeText("b");
    typeText("c");
    pressKey(Key::Backspace);  // deleting what was just typed stays in the step
    // Waits half a second longer than the pause that closes a step, using the core's own constant
    // so the test follows if that value changes.
    advance(TextEditingCore::kTypingPause + 0.5);
    typeText("d");
    EXPECT_EQ(state(), "abd {3, 0}");
    undo();
    EXPECT_EQ(state(), "ab {2, 0}") << "the pause began a new step";
    // This one undo takes back the three letters and the Backspace together, since all four were
    // made without a pause.
    undo();
    EXPECT_EQ(state(), " {0, 0}");
    // With both steps undone nothing is left, so setting the empty text and taking focus in SetUp
    // did not register a step.
    EXPECT_FALSE(view->undoManager()->canUndo());
    redo();
    EXPECT_EQ(state(), "ab {2, 0}");
    redo();
    EXPECT_EQ(state(), "abd {3, 0}");
    EXPECT_FALSE(view->undoManager()->canRedo());

    pressKey(Key::Left);
    typeText("X");
    typeText("Y");
    EXPECT_EQ(state(), "abXYd {4, 0}");
    undo();
    EXPECT_EQ(state(), "abd {2, 0}") << "the move ended the step";
    // The name belongs to the step that would be undone next, here the "d" typed before the move.
    EXPECT_EQ(view->undoManager()->undoActionName(), "Typing");
}

// Each undo is expected to bring back the selection from before the edit and each redo the one
// after it. Going back and forth over the same steps shows that neither direction uses them up.
TEST_F(UndoTest, PasteCutAndAReplacedSelectionUndoAndRedoWithTheirSelection) {
    typeText("hello");
    pasteboard->setString(" there");
    pressKey("v", kCtrl);
    typeText("!");
    EXPECT_EQ(state(), "hello there! {12, 0}");
    undo();
    EXPECT_EQ(state(), "hello there {11, 0}") << "typing after a paste is a step of its own";
    undo();
    EXPECT_EQ(state(), "hello {5, 0}") << "the paste";
    redo();
    EXPECT_EQ(state(), "hello there {11, 0}");

    view->setSelectedRange({1, 3});
    pressKey("x", kCtrl);
    EXPECT_EQ(state(), "ho there {1, 0}");
    EXPECT_EQ(view->undoManager()->undoActionName(), "Cut");
    undo();
    // The three letters return and are selected again, as they were before the cut, rather than
    // leaving a caret behind them.
    EXPECT_EQ(state(), "hello there {1, 3}");
    redo();
    EXPECT_EQ(state(), "ho there {1, 0}");
    undo();

    view->setSelectedRange({6, 5});
    typeText("w");
    // Typing over a selection opens the step and further typing joins it, so one undo brings back
    // "there" with its selection.
    typeText("orld");
    EXPECT_EQ(state(), "hello world {11, 0}");
    undo();
    EXPECT_EQ(state(), "hello there {6, 5}");
    redo();
    EXPECT_EQ(state(), "hello world {11, 0}");

    // Deleting back past the start of the typing takes the old text into the same step.
    view->setSelectedRange({5, 0});
    typeText("XY");
    // The first two presses remove "Y" and "X", the next two remove "o" and "l" from the old text.
    // The step has to remember those as well, or undoing it would give "hel world".
    for (int i = 0; i < 4; ++i)
        pressKey(Key::Backspace);
    EXPECT_EQ(state(), "hel world {3, 0}");
    undo();
    EXPECT_EQ(state(), "hello world {5, 0}");
}

TEST_F(UndoTest, UndoTellsTheDelegateAndAGoneViewLeavesNothingBehind) {
    typeText("ab");
    log.calls.clear();
    undo();
    // An undo tells the delegate about the selection and the text but does not ask for permission:
    // there is no shouldChange entry.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"didChangeSelection {0, 0}", "didChange "}));
    // Puts "ab" back, so that this view has a step to undo when its turn comes at the end.
    redo();
    auto other = std::make_shared<TextView>(Rect{0, 220, 320, 100});
    window->addSubview(other);
    ASSERT_TRUE(other->becomeFirstResponder());
    typeText("gone");
    ASSERT_TRUE(other->undoManager()->canUndo());
    other->resignFirstResponder();
    other->removeFromSuperview();
    // The view is first out of focus and out of the window, so dropping this reference leaves the
    // test with no hold on it.
    other.reset();
    view->becomeFirstResponder();
    // Had the step for "gone" still been on top, this undo would have been spent on it and "ab"
    // would remain.
    undo();
    EXPECT_EQ(view->text(), "") << "the gone view's step went with it";
}

// The undo manager on its own: groups, stacks, levels, names and notifications.
TEST(UndoManagerTest, GroupsStacksLevelsNamesAndNotifications) {
    UndoManager undo;
    std::vector<std::string> seen;
    // Declared after the manager and the list, so these are released before both; their callbacks
    // write to seen.
    std::vector<std::shared_ptr<pf::NotificationObserver>> observers;
    for (const char* name :
         {kUndoManagerWillUndoChangeNotification, kUndoManagerDidUndoChangeNotification,
          kUndoManagerWillRedoChangeNotification, kUndoManagerDidRedoChangeNotification,
          kUndoManagerDidOpenUndoGroupNotification, kUndoManagerWillCloseUndoGroupNotification,
          kUndoManagerDidCloseUndoGroupNotification}) {
        observers.push_back(pf::NotificationCenter::defaultCenter().addObserver(
            name, &undo, nullptr, [&](const pf::Notification& n) { seen.push_back(n.name); }));
    }
    int value = 0;
    // Sets the value and registers the way back, as a model object does.
    std::function<void(int)> set = [&](int v) {
        int old = value;
        // The way back calls set again, and that call registers its own way back. During an undo
        // this becomes the redo: from 0, set(1) registers set(0), and undoing runs set(0), which
        // registers set(1). The address of value serves as the target by which the actions can be
        // removed later.
        undo.registerUndo(&value, [&set, old] { set(old); });
        value = v;
    };
    undo.beginUndoGrouping();
    set(1);
    undo.beginUndoGrouping();
    set(2);
    undo.endUndoGrouping();
    // Closing the inner group leaves the outer one open, so the level goes from 2 to 1 and not to
    // 0.
    EXPECT_EQ(undo.groupingLevel(), 1);
    // The name is given while the outer group is open and belongs to that whole group. It goes
    // along to the redo side, as the check of redoActionName shows.
    undo.setActionName("Two Steps");
    undo.endUndoGrouping();
    EXPECT_EQ(seen, (std::vector<std::string>{kUndoManagerDidOpenUndoGroupNotification,
                                              kUndoManagerDidOpenUndoGroupNotification,
                                              kUndoManagerWillCloseUndoGroupNotification,
                                              kUndoManagerDidCloseUndoGroupNotification,
                                              kUndoManagerWillCloseUndoGroupNotification,
                                              kUndoManagerDidCloseUndoGroupNotification}));
    EXPECT_EQ(undo.undoMenuItemTitle(), "Undo Two Steps");
    seen.clear();
    undo.undo();
    // The group registered set(0) and then set(1). Only running them in reverse, set(1) before
    // set(0), ends at 0; in the order they were registered the value would be 1.
    EXPECT_EQ(value, 0) << "the nested group undid with its parent";
    // Only the first and last notifications are compared, so others may be posted between them
    // while the undo runs.
    EXPECT_EQ(seen.front(), kUndoManagerWillUndoChangeNotification);
    EXPECT_EQ(seen.back(), kUndoManagerDidUndoChangeNotification);
    EXPECT_TRUE(undo.canRedo());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.redoActionName(), "Two Steps");
    undo.redo();
    // The redo also runs in reverse of how its actions were registered during the undo: set(1),
    // then set(2).
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(undo.canUndo());

    set(3);  // a new change clears what could be redone
    undo.undo();
    EXPECT_EQ(value, 2);
    set(4);
    // Undoing set(3) left something to redo, but set(4) starts from the earlier state, so that
    // redo no longer fits and is dropped.
    EXPECT_FALSE(undo.canRedo());

    // The limit drops the oldest steps first. After set(5) and set(6) only those two remain, so
    // two undos go from 6 to 5 to 4 and the steps before them are gone.
    undo.setLevelsOfUndo(2);
    set(5);
    set(6);
    undo.undo();
    undo.undo();
    EXPECT_EQ(value, 4);
    EXPECT_FALSE(undo.canUndo()) << "only two levels are kept";

    // Registration is off only for set(7), so the value changes without a way back. It is switched
    // on again before set(8), which the removal below needs to have something to remove.
    undo.disableUndoRegistration();
    set(7);
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.canUndo());
    set(8);
    // Removes by the address given at registration. The steps go from both stacks, while the value
    // itself is not changed back.
    undo.removeAllActionsWithTarget(&value);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

}  // namespace

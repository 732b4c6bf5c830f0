// The proxy in a real text view, typed into through the interface harness, with a recording next
// delegate: when the lookup runs, what is replaced, where the caret goes, the key log through
// backspaces, pastes and selection moves, the next delegate's refusal, and the undo step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kits/snippets/SNXDelegateController.h"
#include "kits/snippets/SNXText.h"
#include "platform/ui/UndoManager.h"
#include "platform/ui/Window.h"
#include "tests/kits/snippets/PublishedSnippets.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using pf::Range;
using pf::ui::TextView;
using snx::SNXDelegateController;

std::string rangeText(Range range) {
    return range.location == Range::kNotFound
               ? "{-, " + std::to_string(range.length) + "}"
               : "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
}

// Writes down the calls that reach it; refuses replacements `refuse` names.
struct TextViewRecorder : pf::ui::TextViewDelegate {
    std::vector<std::string> calls;
    std::string refuse;
    bool shouldChangeTextInRange(TextView&, Range range, const std::string& text) override {
        calls.push_back("change " + rangeText(range) + " '" + text + "'");
        return refuse.empty() || text != refuse;
    }
    void textViewDidChange(TextView& view) override {
        calls.push_back("did '" + view.text() + "'");
    }
    void textViewDidChangeSelection(TextView&) override { calls.push_back("selection"); }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

class ProxyTextViewTest : public vltest::ui::InterfaceTest {
  protected:
    ProxyTextViewTest() {
        window->addSubview(view);
        window->makeKeyAndVisible();
        proxy.setNextDelegate(&next);
        view->setDelegate(&proxy);
    }
    ~ProxyTextViewTest() override { view->setDelegate(nullptr); }

    void begin() {
        view->resignFirstResponder();
        ASSERT_TRUE(view->becomeFirstResponder());
        next.take();
    }
    // One change per character, as a person types.
    void type(const std::string& characters) {
        for (char c : characters) {
            typeText(std::string(1, c));
        }
    }
    std::string log() const { return proxy.keyLog.value_or("(none)"); }

    snxtest::PublishedSnippets snippets;
    std::shared_ptr<pf::ui::Window> window =
        std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
    std::shared_ptr<TextView> view = std::make_shared<TextView>(pf::Rect{0, 0, 320, 200});
    TextViewRecorder next;
    SNXDelegateController proxy;
    pf::ui::UndoManager& undo = pf::ui::applicationUndoManager();
};

TEST_F(ProxyTextViewTest, TheLookupRunsAtTheSpaceOrAtOnceAndReplacesWhatWasTyped) {
    struct Case {
        const char* name;
        pf::Value expandImmediately;  // null: absent
        const char* typed;
        const char* before;  // the text just before the last character
        const char* text;    // the text at the end
        const char* asked;   // the replacement the next delegate is asked about
    };
    const Case cases[] = {
        {"space mode", pf::Value(false), "ab ", "ab", "Anna Berg", "change {0, 3} 'Anna Berg'"},
        {"immediate, absent", pf::Value(), "ab", "a", "Anna Berg", "change {0, 2} 'Anna Berg'"},
        {"immediate, yes", pf::Value(true), "ab", "a", "Anna Berg", "change {0, 2} 'Anna Berg'"},
        {"after a word", pf::Value(false), "Hi ab ", "Hi ab", "Hi Anna Berg",
         "change {3, 3} 'Anna Berg'"},
        {"no snippet", pf::Value(false), "ax ", "ax", "ax ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snippets.publish({{"ab", "Anna Berg"}}, {{"ExpandImmediately", c.expandImmediately}});
        view->setText("");
        begin();
        std::string typed = c.typed;
        type(typed.substr(0, typed.size() - 1));
        EXPECT_EQ(view->text(), c.before);
        next.take();
        type(typed.substr(typed.size() - 1));
        EXPECT_EQ(view->text(), c.text);
        EXPECT_EQ(view->selectedRange(), (Range{std::string(c.text).size(), 0}));
        std::vector<std::string> calls = next.take();
        if (*c.asked) {
            // Asked once, about the replacement, then told of the new text.
            EXPECT_EQ(calls,
                      (std::vector<std::string>{c.asked, "did '" + std::string(c.text) + "'"}));
            EXPECT_EQ(log(), "");
        } else {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.front(), "change {2, 0} ' '");
        }
        view->resignFirstResponder();
    }
}

TEST_F(ProxyTextViewTest, TheCursorMarkerPlacesTheCaretAndTheExpansionScrollsIntoView) {
    snippets.publish({{"sig", "Dear %|,\nyours"}, {"x1", "plain"}});
    begin();
    type("sig");
    EXPECT_EQ(view->text(), "Dear ,\nyours");
    EXPECT_EQ(view->selectedRange(), (Range{5, 0}));
    // Typing goes on at the caret, as a new key log.
    type("Jo");
    EXPECT_EQ(view->text(), "Dear Jo,\nyours");
    EXPECT_EQ(log(), "Jo");
    view->setSelectedRange({view->text().size(), 0});
    proxy.textViewDidChangeSelection(*view);
    type(" x1");
    EXPECT_EQ(view->text(), "Dear Jo,\nyours plain");
    EXPECT_EQ(view->selectedRange(), (Range{20, 0}));
}

TEST_F(ProxyTextViewTest, BackspacesShortenTheLogAndTypingResumesIt) {
    snippets.publish({{"abc", "alphabet"}}, {{"ExpandImmediately", pf::Value(false)}});
    begin();
    type("abx");
    EXPECT_EQ(log(), "abx");
    EXPECT_EQ(proxy.lastRange, (Range{2, 0}));
    ASSERT_TRUE(pressKey(pf::ui::Key::Backspace));
    EXPECT_EQ(log(), "ab");
    EXPECT_EQ(proxy.lastRange, (Range{1, 1}));
    ASSERT_TRUE(pressKey(pf::ui::Key::Backspace));
    ASSERT_TRUE(pressKey(pf::ui::Key::Backspace));
    EXPECT_EQ(log(), "");
    EXPECT_EQ(proxy.lastRange, (Range{0, 1}));
    EXPECT_EQ(view->text(), "");
    type("abc ");
    EXPECT_EQ(view->text(), "alphabet");
}

TEST_F(ProxyTextViewTest, PastesOfTwentyUnitsGoStraightOnAndSelectionMovesStartAgain) {
    snippets.publish({{"ab", "Anna Berg"}});
    begin();
    type("a");
    const Range last = proxy.lastRange;
    // Ten supplementary characters: twenty UTF-16 units, though forty bytes and ten code points.
    std::string emoji;
    for (int i = 0; i < 10; ++i) {
        emoji += "\xF0\x9F\x98\x80";
    }
    next.take();
    EXPECT_TRUE(proxy.shouldChangeTextInRange(*view, {1, 0}, emoji));
    EXPECT_EQ(log(), "a");
    EXPECT_EQ(proxy.lastRange, last);
    EXPECT_EQ(next.take(), (std::vector<std::string>{"change {1, 0} '" + emoji + "'"}));
    // Nineteen units of two bytes each are typed input.
    std::string accents;
    for (int i = 0; i < 19; ++i) {
        accents += "\xC3\xA9";
    }
    EXPECT_TRUE(proxy.shouldChangeTextInRange(*view, {1, 0}, accents));
    EXPECT_EQ(log(), "a" + accents);

    // A real paste: the caret lands behind it, which is no typing, so the log starts again.
    view->setText("");
    begin();
    type("a");
    pasteboard->setString(emoji);
    view->paste();
    pump();
    type("b");
    EXPECT_EQ(view->text(), "a" + emoji + "b");
    EXPECT_EQ(log(), "b");
    // Moving the caret elsewhere starts the log again too; the next delegate still hears it.
    view->setSelectedRange({0, 0});
    next.take();
    proxy.textViewDidChangeSelection(*view);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(proxy.lastRange.location, Range::kNotFound);
    EXPECT_EQ(next.take(), (std::vector<std::string>{"selection"}));
}

TEST_F(ProxyTextViewTest, ANoForTheReplacementKeepsTheTypedCharacter) {
    snippets.publish({{"ab", "Anna Berg"}});
    next.refuse = "Anna Berg";
    begin();
    type("x ab");
    EXPECT_EQ(view->text(), "x ab");
    EXPECT_EQ(view->selectedRange(), (Range{4, 0}));
    EXPECT_EQ(next.calls.back(), "did 'x ab'");
    EXPECT_FALSE(undo.canUndo() && undo.undoActionName() == "SnipPad");
    // Typing goes on behind it.
    type("c");
    EXPECT_EQ(view->text(), "x abc");
}

TEST_F(ProxyTextViewTest, OneUndoNamedSnipPadRestoresTheAbbreviationAndRedoExpandsAgain) {
    snippets.publish({{"ab", "Anna Berg"}}, {{"ExpandImmediately", pf::Value(false)}});
    begin();
    type("Hi ab ");
    ASSERT_EQ(view->text(), "Hi Anna Berg");
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), "SnipPad");
    next.take();
    undo.undo();
    EXPECT_EQ(view->text(), "Hi ab ");
    EXPECT_EQ(next.take(), (std::vector<std::string>{"did 'Hi ab '"}));
    ASSERT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), "SnipPad");
    undo.redo();
    EXPECT_EQ(view->text(), "Hi Anna Berg");
    undo.undo();
    EXPECT_EQ(view->text(), "Hi ab ");

    // Without undo support the expansion records nothing.
    undo.removeAllActions();
    proxy.provideUndoSupport = false;
    view->setText("");
    begin();
    type("ab ");
    EXPECT_EQ(view->text(), "Anna Berg");
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
}

TEST_F(ProxyTextViewTest, TheProxysOwnSetterUndoesAndRedoesThroughTheUndoManager) {
    view->setText("one ab two");
    proxy.setTextView(*view, u"one ab two", {4, 2}, u"ab", {4, 9}, u"Anna Berg");
    EXPECT_EQ(view->text(), "one Anna Berg two");
    EXPECT_EQ(undo.undoActionName(), "SnipPad");
    undo.undo();
    EXPECT_EQ(view->text(), "one ab two");
    undo.redo();
    EXPECT_EQ(view->text(), "one Anna Berg two");
    // Registration switched off by the host records nothing.
    undo.removeAllActions();
    undo.disableUndoRegistration();
    proxy.setTextView(*view, u"one Anna Berg two", {4, 9}, u"Anna Berg", {4, 2}, u"ab");
    undo.enableUndoRegistration();
    EXPECT_EQ(view->text(), "one ab two");
    EXPECT_FALSE(undo.canUndo());
    // An undo step whose text has changed since puts nothing back.
    proxy.setTextView(*view, u"one ab two", {4, 2}, u"ab", {4, 3}, u"A.B");
    view->setText("something else");
    undo.undo();
    EXPECT_EQ(view->text(), "something else");
}

TEST_F(ProxyTextViewTest, AReplacementOutsideTheTextLeavesItUnexpanded) {
    snippets.publish({{"ab", "Anna Berg"}});
    begin();
    // The log holds a character the text no longer has.
    proxy.keyLog = "a";
    proxy.lastRange = {Range::kNotFound, 0};
    next.take();
    type("b");
    EXPECT_EQ(view->text(), "b");
    EXPECT_EQ(next.calls.front(), "change {0, 0} 'b'");
    EXPECT_EQ(log(), "");
}

TEST_F(ProxyTextViewTest, ATypedCharacterOverASelectionReplacesIt) {
    snippets.publish({{"ab", "Anna Berg"}});
    view->setText("aXc");
    begin();
    view->setSelectedRange({1, 0});
    proxy.textViewDidChangeSelection(*view);
    proxy.keyLog = "a";
    proxy.lastRange = {0, 0};
    // One character selected and typed over: the selection goes, as it would without the proxy.
    EXPECT_FALSE(proxy.shouldChangeTextInRange(*view, {1, 1}, "b"));
    EXPECT_EQ(view->text(), "Anna Bergc");
}

TEST_F(ProxyTextViewTest, DeletionsOfSeveralUnitsNeverLetAnExpansionTakeTypedText) {
    // Whatever the view deletes, the text after it plus what is typed next must all stay.
    struct Case {
        const char* name;
        const char* before;  // typed one character at a time
        int selectLeft;      // characters selected with Shift+Left before the deletion
        unsigned modifiers;  // of the Backspace
        const char* after;
    };
    const Case cases[] = {
        {"a word deleted inside the abbreviation", "Walked home.\n;to", 0,
         pf::ui::kKeyModifierControl, "xday"},
        {"a word deleted, the abbreviation typed again", "Walked home.\n;to", 0,
         pf::ui::kKeyModifierControl, ";today"},
        {"a word deleted before the abbreviation", "Walked home.\nsoon ", 0,
         pf::ui::kKeyModifierControl, ";today"},
        {"a surrogate pair deleted inside", "Walked home.\n;to\xF0\x9F\x98\x80", 0, 0, "day"},
        {"a surrogate pair deleted before", "Walked home.\n\xF0\x9F\x98\x80;to", 0, 0, "xday"},
        {"a combining sequence deleted inside", "Walked home.\n;toe\xCC\x81", 0, 0, "day"},
        {"a selection deleted inside", "Walked home.\n;toxx", 2, 0, "day"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snippets.publish({{";today", "Tuesday"}});
        view->setText("");
        begin();
        // Characters, not bytes: a supplementary or combining character is one keystroke.
        std::u16string units = snx::text::u16(c.before);
        for (size_t i = 0; i < units.size();) {
            size_t n = (units[i] >= 0xD800 && units[i] < 0xDC00) ? 2 : 1;
            typeText(snx::text::u8(units.substr(i, n)));
            i += n;
        }
        for (int i = 0; i < c.selectLeft; ++i) {
            ASSERT_TRUE(pressKey(pf::ui::Key::Left, pf::ui::kKeyModifierShift));
        }
        ASSERT_TRUE(pressKey(pf::ui::Key::Backspace, c.modifiers));
        const std::string kept = view->text();
        ASSERT_EQ(kept.rfind("Walked home.\n", 0), 0u) << kept;
        type(c.after);
        EXPECT_EQ(view->text(), kept + c.after);
        view->resignFirstResponder();
    }
}

TEST_F(ProxyTextViewTest, WithExpansionOffTheChangeGoesOnAsIfTheProxyWereNotThere) {
    snippets.publish({{"ab", "Anna Berg"}});
    SNXDelegateController::setExpansionEnabled(false);
    begin();
    type("ab");
    EXPECT_EQ(view->text(), "ab");
    EXPECT_EQ(next.calls.back(), "did 'ab'");
}

}  // namespace

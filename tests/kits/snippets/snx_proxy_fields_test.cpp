// The proxy in text fields and search bars: expansion typed through the harness with its undo
// step, and the resets of the key log (clear button, return key, emptied search text, the
// bar's buttons, a change before the last one or of more than one character).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kits/snippets/SNXDelegateController.h"
#include "platform/ui/UndoManager.h"
#include "platform/ui/Window.h"
#include "tests/kits/snippets/PublishedSnippets.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using pf::Range;
using pf::ui::SearchBar;
using pf::ui::TextField;
using snx::SNXDelegateController;

// Stands behind the proxy as the next delegate, logs each call it receives in order and gives a
// preset answer, so a test can check both what was forwarded and how the proxy acts on a refusal.
struct FieldRecorder : pf::ui::TextFieldDelegate, pf::ui::SearchBarDelegate {
    bool answer = true;
    std::vector<std::string> calls;
    bool textFieldShouldClear(TextField&) override { return calls.push_back("clear"), answer; }
    bool textFieldShouldReturn(TextField&) override { return calls.push_back("return"), answer; }
    bool shouldChangeCharactersInRange(TextField&, Range, const std::string& t) override {
        calls.push_back("change '" + t + "'");
        // With answer set to false a single typed character is still let through, while a longer
        // text such as 'Anna Berg' is refused. A test can so type an abbreviation and reject just
        // its expansion.
        return answer || t.size() == 1;
    }
    bool shouldChangeTextInRange(SearchBar&, Range, const std::string& t) override {
        calls.push_back("change '" + t + "'");
        return answer || t.size() == 1;
    }
    void searchBarTextDidChange(SearchBar&, const std::string& t) override {
        calls.push_back("text '" + t + "'");
    }
    void searchBarSearchButtonClicked(SearchBar&) override { calls.push_back("search"); }
    void searchBarCancelButtonClicked(SearchBar&) override { calls.push_back("cancel"); }
};

class ProxyFieldsTest : public vltest::ui::InterfaceTest {
  protected:
    ProxyFieldsTest() {
        snippets.publish({{"ab", "Anna Berg"}, {"xy", "Xavier"}});
        window->addSubview(field);
        window->addSubview(bar);
        window->makeKeyAndVisible();
        proxy.setNextDelegate(&next);
        field->setDelegate(&proxy);
        bar->setDelegate(&proxy);
    }
    // Members are destroyed in reverse order, so the proxy goes before the field and the bar,
    // which were given its address; they must let go of it first.
    ~ProxyFieldsTest() override {
        field->setDelegate(nullptr);
        bar->setDelegate(nullptr);
    }
    // Sends one change per character, as a keyboard does. It walks over bytes, so the text must be
    // ASCII.
    void type(const std::string& characters) {
        for (char c : characters) {
            typeText(std::string(1, c));
        }
    }

    snxtest::PublishedSnippets snippets;
    std::shared_ptr<pf::ui::Window> window =
        std::make_shared<pf::ui::Window>(pf::Rect{0, 0, 320, 480});
    std::shared_ptr<TextField> field = std::make_shared<TextField>(pf::Rect{10, 10, 300, 30});
    std::shared_ptr<SearchBar> bar = std::make_shared<SearchBar>(pf::Rect{0, 60, 320, 44});
    FieldRecorder next;
    SNXDelegateController proxy;
    // This is the application's undo manager, shared by the field and the bar, not one owned by
    // the fixture.
    pf::ui::UndoManager& undo = pf::ui::applicationUndoManager();
};

TEST_F(ProxyFieldsTest, FieldsAndSearchBarsExpandWithOneUndoStep) {
    ASSERT_TRUE(field->becomeFirstResponder());
    type("to ab");
    EXPECT_EQ(field->text(), "to Anna Berg");
    EXPECT_EQ(next.calls.back(), "change 'Anna Berg'");
    EXPECT_EQ(undo.undoActionName(), "SnipPad");
    // The expansion is a step of its own: undoing it brings back the full 'to ab', with the typed
    // abbreviation intact.
    undo.undo();
    EXPECT_EQ(field->text(), "to ab");
    undo.redo();
    EXPECT_EQ(field->text(), "to Anna Berg");

    ASSERT_TRUE(bar->becomeFirstResponder());
    next.calls.clear();
    // The 'y' completes the abbreviation, and the next delegate gets no question about it alone:
    // the list below has "change 'x'" but no "change 'y'".
    type("xy");
    EXPECT_EQ(bar->text(), "Xavier");
    // Told of the typed text, asked about the replacement, then told of the bar's new text.
    EXPECT_EQ(next.calls, (std::vector<std::string>{"change 'x'", "text 'x'", "text 'xy'",
                                                    "change 'Xavier'", "text 'Xavier'"}));
    undo.undo();
    EXPECT_EQ(bar->text(), "xy");

    // A refusal of the replacement keeps the typed text.
    next.answer = false;
    bar->setText("");
    ASSERT_TRUE(field->becomeFirstResponder());
    field->setText("");
    // The log must not carry over earlier typing, or 'ab' might stay unexpanded because no
    // abbreviation was found and not because of the refusal.
    proxy.clearKeyLog();
    type("ab");
    EXPECT_EQ(field->text(), "ab");
}

// Each row calls the proxy directly from the same starting state and checks its answer, the key
// log left behind and that one call was passed on. For clear and return the next delegate decides:
// a yes empties the log, a no leaves 'xy|'.
TEST_F(ProxyFieldsTest, TheKeyLogStartsAgainWhereTheControlsSay) {
    struct Case {
        const char* name;
        bool nextAnswers;
        // Calls without a result use the comma operator to return an empty string, so that all
        // rows fit one signature.
        std::function<std::string()> act;  // the answer, if any
        const char* answer;
        const char* log;  // the key log after the act, from "xy|" at location 5
    };
    const Case cases[] = {
        {"field clear, next yes", true,
         [this] { return proxy.textFieldShouldClear(*field) ? "YES" : "NO"; }, "YES", ""},
        {"field clear, next no", false,
         [this] { return proxy.textFieldShouldClear(*field) ? "YES" : "NO"; }, "NO", "xy|"},
        {"field return, next yes", true,
         [this] { return proxy.textFieldShouldReturn(*field) ? "YES" : "NO"; }, "YES", ""},
        {"field return, next no", false,
         [this] { return proxy.textFieldShouldReturn(*field) ? "YES" : "NO"; }, "NO", "xy|"},
        {"field change before the last one", true,
         [this] {
             // Location 2 lies before the last change at 5, so 'xy|' is dropped and the log begins
             // again with 'q'.
             return proxy.shouldChangeCharactersInRange(*field, {2, 0}, "q") ? "YES" : "NO";
         },
         "YES", "q"},
        {"field change of two characters", true,
         [this] {
             // Location 6 is past the last change, so here it is the replaced length of 2 that
             // restarts the log.
             return proxy.shouldChangeCharactersInRange(*field, {6, 2}, "q") ? "YES" : "NO";
         },
         "YES", "q"},
        {"field change behind the last one", true,
         [this] {
             // An insertion at 6 that replaces nothing continues the typing after 5, so 'q' is
             // appended.
             return proxy.shouldChangeCharactersInRange(*field, {6, 0}, "q") ? "YES" : "NO";
         },
         "YES", "xy|q"},
        {"search text emptied", true, [this] { return proxy.searchBarTextDidChange(*bar, ""), ""; },
         "", ""},
        {"search text changed", true,
         [this] { return proxy.searchBarTextDidChange(*bar, "xy|"), ""; }, "", "xy|"},
        {"search button", true, [this] { return proxy.searchBarSearchButtonClicked(*bar), ""; }, "",
         ""},
        {"cancel button", true, [this] { return proxy.searchBarCancelButtonClicked(*bar), ""; }, "",
         ""},
        {"search change before the last one", true,
         [this] {
             return proxy.shouldChangeTextInRange(*bar, {1, 0}, "q") ? "YES" : "NO";
         },
         "YES", "q"},
        {"search change of three characters", true,
         [this] {
             // The location equals the last one and is not before it; the length of 3 causes the
             // restart.
             return proxy.shouldChangeTextInRange(*bar, {5, 3}, "q") ? "YES" : "NO";
         },
         "YES", "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next.answer = c.nextAnswers;
        next.calls.clear();
        // Neither 'q' nor 'xy|q' ends in a published abbreviation, so no expansion interferes with
        // the answers.
        proxy.keyLog = "xy|";
        proxy.lastRange = {5, 0};
        EXPECT_EQ(c.act(), c.answer);
        // The log is optional; the substitute text keeps an unset log from passing for an empty
        // one.
        EXPECT_EQ(proxy.keyLog.value_or("(none)"), c.log);
        // The next delegate heard of it in every case.
        EXPECT_EQ(next.calls.size(), 1u);
    }
    // Without a next delegate the clears still happen, with the default answer.
    proxy.setNextDelegate(nullptr);
    proxy.keyLog = "xy|";
    EXPECT_TRUE(proxy.textFieldShouldClear(*field));
    EXPECT_EQ(proxy.keyLog, "");
    // Filled again because the clear above emptied it, and the return has to show its own effect.
    proxy.keyLog = "xy|";
    EXPECT_TRUE(proxy.textFieldShouldReturn(*field));
    EXPECT_EQ(proxy.keyLog, "");
}

}  // namespace

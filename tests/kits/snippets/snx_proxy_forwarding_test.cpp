// Every message of the text view, scroll view, text field and search bar interfaces through the
// proxy (the web view's are in snx_proxy_web_test): with a next delegate that
// answers for the control, the call arrives with its arguments and its answer comes back; with
// none (or one that does not answer for that control), the platform's defaults answer, and
// they agree with the interfaces' own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kits/snippets/SNXDelegateController.h"
#include "tests/kits/snippets/PublishedSnippets.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

using pf::Range;
using pf::ui::ScrollView;
using pf::ui::SearchBar;
using pf::ui::TextField;
using pf::ui::TextView;
using pf::ui::WebView;
using pf::ui::WebViewNavigationType;
using snx::SNXDelegateController;

// Reduces a pointer to a word, because an address changes from run to run and could not stand in a
// table of expected strings. Only null or not null is told apart, not which view it is.
std::string at(const void* p) {
    return p ? "view" : "null";
}

// Answers every question with the opposite of the platform's default, and writes down each
// call with its arguments.
struct EveryInterface : pf::ui::TextViewDelegate,
                        pf::ui::TextFieldDelegate,
                        pf::ui::SearchBarDelegate,
                        pf::ui::WebViewDelegate {
    // Grows with each call, in order. One recorder serves the whole table, so the test empties
    // this before each forwarded call.
    std::vector<std::string> calls;
    // Not owned. While it is null, the zooming question gets the same answer as the default, so a
    // test that wants to tell the two apart has to set it first.
    pf::ui::View* zoomed = nullptr;
    void note(std::string call) { calls.push_back(std::move(call)); }

    // The comma operator runs note first and then yields false, so one return statement both
    // records and answers. The other questions below use the same form.
    bool textViewShouldBeginEditing(TextView&) override { return note("tvShouldBegin"), false; }
    bool textViewShouldEndEditing(TextView&) override { return note("tvShouldEnd"), false; }
    void textViewDidBeginEditing(TextView&) override { note("tvDidBegin"); }
    void textViewDidEndEditing(TextView&) override { note("tvDidEnd"); }
    // Shares its name with the search bar's question further down. The type of the first parameter
    // picks the overload, and the tv or sb prefix in the record shows which one was reached.
    bool shouldChangeTextInRange(TextView&, Range r, const std::string& t) override {
        // Location comes first, then length, then the text: the range {3, 1} with "xyzzy" is
        // written as "tvChange 3,1 xyzzy".
        return note("tvChange " + std::to_string(r.location) + "," + std::to_string(r.length) +
                    " " + t),
               false;
    }
    void textViewDidChange(TextView&) override { note("tvDidChange"); }
    void textViewDidChangeSelection(TextView&) override { note("tvSelection"); }

    void scrollViewDidScroll(ScrollView&) override { note("didScroll"); }
    void scrollViewWillBeginDragging(ScrollView&) override { note("willBeginDragging"); }
    void scrollViewWillEndDragging(ScrollView&, pf::Point v, pf::Point* target) override {
        // The casts to int keep the record short: std::to_string of the double -4 would give
        // "-4.000000", where this gives "-4". Fractions are cut off, so the table uses whole
        // velocities.
        note("willEndDragging " + std::to_string(int(v.x)) + "," + std::to_string(int(v.y)));
        // Writes through the caller's pointer. The 99 can show up in the test's own point only if
        // the proxy hands on that pointer and not the address of a copy. The pointer must not be
        // null here.
        target->y = 99;
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        note(std::string("didEndDragging ") + (decelerate ? "yes" : "no"));
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { note("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { note("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { note("didEndAnimation"); }
    bool scrollViewShouldScrollToTop(ScrollView&) override { return note("shouldTop"), false; }
    void scrollViewDidScrollToTop(ScrollView&) override { note("didTop"); }
    // Answers with whatever the test put in zoomed, after noting the question.
    pf::ui::View* viewForZoomingInScrollView(ScrollView&) override {
        return note("viewForZooming"), zoomed;
    }
    void scrollViewWillBeginZooming(ScrollView&, pf::ui::View* v) override {
        note("willBeginZooming " + at(v));
    }
    void scrollViewDidZoom(ScrollView&) override { note("didZoom"); }
    void scrollViewDidEndZooming(ScrollView&, pf::ui::View* v, double scale) override {
        // Multiplying by ten keeps one decimal in a whole number: a scale of 2.5 becomes 25. Both
        // values are exact in binary, so the cut to int loses nothing.
        note("didEndZooming " + at(v) + " " + std::to_string(int(scale * 10)));
    }

    bool textFieldShouldBeginEditing(TextField&) override { return note("tfShouldBegin"), false; }
    void textFieldDidBeginEditing(TextField&) override { note("tfDidBegin"); }
    bool textFieldShouldEndEditing(TextField&) override { return note("tfShouldEnd"), false; }
    void textFieldDidEndEditing(TextField&) override { note("tfDidEnd"); }
    bool shouldChangeCharactersInRange(TextField&, Range r, const std::string& t) override {
        return note("tfChange " + std::to_string(r.location) + "," + std::to_string(r.length) +
                    " " + t),
               false;
    }
    bool textFieldShouldClear(TextField&) override { return note("tfShouldClear"), false; }
    bool textFieldShouldReturn(TextField&) override { return note("tfShouldReturn"), false; }

    bool searchBarShouldBeginEditing(SearchBar&) override { return note("sbShouldBegin"), false; }
    void searchBarTextDidBeginEditing(SearchBar&) override { note("sbDidBegin"); }
    bool searchBarShouldEndEditing(SearchBar&) override { return note("sbShouldEnd"), false; }
    void searchBarTextDidEndEditing(SearchBar&) override { note("sbDidEnd"); }
    void searchBarTextDidChange(SearchBar&, const std::string& t) override {
        note("sbTextDidChange " + t);
    }
    bool shouldChangeTextInRange(SearchBar&, Range r, const std::string& t) override {
        return note("sbChange " + std::to_string(r.location) + "," + std::to_string(r.length) +
                    " " + t),
               false;
    }
    void searchBarSearchButtonClicked(SearchBar&) override { note("sbSearch"); }
    void searchBarCancelButtonClicked(SearchBar&) override { note("sbCancel"); }

    bool shouldStartLoadWithRequest(WebView&, const pf::URLRequest& request,
                                    WebViewNavigationType type) override {
        return note("wvShouldStart " + request.url().absoluteString() + " " +
                    std::to_string(int(type))),
               false;
    }
    void webViewDidStartLoad(WebView&) override { note("wvDidStart"); }
    void webViewDidFinishLoad(WebView&) override { note("wvDidFinish"); }
    void didFailLoadWithError(WebView&, const pf::Error& error) override {
        note("wvDidFail " + std::to_string(error.code));
    }
};

// A delegate of none of the four interfaces.
struct NoInterface : pf::ui::DelegateLiveness {
    virtual ~NoInterface() = default;
};

// Only a scroll view's delegate.
struct ScrollOnly : pf::ui::ScrollViewDelegate {
    // Lives inside the delegate, so it has to be read before the delegate is destroyed.
    std::vector<std::string> calls;
    void scrollViewDidScroll(ScrollView&) override { calls.push_back("didScroll"); }
};

// The interfaces' own defaults, which the proxy's must agree with.
struct Defaults : pf::ui::TextViewDelegate,
                  pf::ui::TextFieldDelegate,
                  pf::ui::SearchBarDelegate,
                  pf::ui::WebViewDelegate {};

// The controls are built once per test and sit in no window. The tests pass them by reference as
// the sender of each message, and the calls are made directly instead of by typing.
class ProxyForwardingTest : public vltest::ui::InterfaceTest {
  protected:
    // Publishes an empty set of snippets, so no text in these tests can be an abbreviation. A
    // change question is then decided by the next delegate or the default, never by an expansion.
    ProxyForwardingTest() { snippets.publish({}); }

    snxtest::PublishedSnippets snippets;
    std::shared_ptr<TextView> textView = std::make_shared<TextView>(pf::Rect{0, 0, 200, 100});
    std::shared_ptr<TextField> field = std::make_shared<TextField>(pf::Rect{0, 0, 200, 30});
    std::shared_ptr<SearchBar> bar = std::make_shared<SearchBar>(pf::Rect{0, 0, 320, 44});
    // Plays two parts: the recorder's answer to the zooming question, and the argument of the
    // messages that begin and end zooming.
    std::shared_ptr<pf::ui::View> zoomView = std::make_shared<pf::ui::View>();
};

// Each row is made four times: on a proxy with the recorder behind it, on a proxy with nothing
// behind it, on a proxy whose next delegate has none of the interfaces, and on the plain defaults.
// The last three must give the same answer.
TEST_F(ProxyForwardingTest, EveryMessageArrivesWithItsArgumentsAndAnswersOrTheDefaultsAnswer) {
    // The web view's messages are in the web-engine program (snx_proxy_web_test).
    struct Case {
        // Also labels the row in a failure message through SCOPED_TRACE.
        const char* call;  // what the next delegate writes down
        // Makes the call on `d` (the proxy, or the interfaces' defaults); gives the answer.
        std::function<std::string(SNXDelegateController*, Defaults*)> make;
        // Messages without a return value have an empty string here and in the next field; for
        // them only the record proves the arrival.
        const char* answerWithNext;  // the next delegate's answer, passed back
        const char* answerAlone;     // the default, without a next delegate
    };
    // The lambdas in the table capture these names by reference, so they have to be declared
    // before it and live as long as it does.
    TextView& tv = *textView;
    TextField& tf = *field;
    SearchBar& sb = *bar;
    // Turns a bool into text, so that every row can return a std::string whatever its message
    // returns.
    auto yes = [](bool b) { return std::string(b ? "YES" : "NO"); };
    // Lets a row be written once and run on either kind of object. The row gets the same object
    // four times, once as each interface. Calling through the interfaces is needed because the
    // text view's and the search bar's shouldChangeTextInRange share a name, which would be
    // ambiguous on Defaults itself.
    auto forBoth = [](auto call) {
        // Captures the row by value, since the parameter of forBoth is gone by the time the table
        // is run.
        return [call](SNXDelegateController* p, Defaults* d) {
            // A non-null proxy wins; otherwise the defaults are dereferenced. The caller must
            // therefore pass exactly one of the two and null for the other.
            return p ? call(static_cast<pf::ui::TextViewDelegate&>(*p),
                            static_cast<pf::ui::TextFieldDelegate&>(*p),
                            static_cast<pf::ui::SearchBarDelegate&>(*p),
                            static_cast<pf::ui::WebViewDelegate&>(*p))
                     : call(static_cast<pf::ui::TextViewDelegate&>(*d),
                            static_cast<pf::ui::TextFieldDelegate&>(*d),
                            static_cast<pf::ui::SearchBarDelegate&>(*d),
                            static_cast<pf::ui::WebViewDelegate&>(*d));
        };
    };
    using TVD = pf::ui::TextViewDelegate;
    using TFD = pf::ui::TextFieldDelegate;
    using SBD = pf::ui::SearchBarDelegate;
    using WVD = pf::ui::WebViewDelegate;
    // Shared by all four runs of the row on the end of dragging, which sets it back at the start
    // of each run.
    pf::Point target{0, 0};
    // The order of the rows carries no meaning, as each one gets new proxies and an emptied
    // record.
    const std::vector<Case> cases = {
        {"tvShouldBegin",
         forBoth([&](TVD& t, TFD&, SBD&, WVD&) { return yes(t.textViewShouldBeginEditing(tv)); }),
         "NO", "YES"},
        {"tvShouldEnd",
         forBoth([&](TVD& t, TFD&, SBD&, WVD&) { return yes(t.textViewShouldEndEditing(tv)); }),
         "NO", "YES"},
        {"tvDidBegin", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             // The message returns nothing, so the comma supplies an empty string as the answer
             // and the lambda keeps the return type that the table needs. The other rows for
             // messages without an answer do the same.
             return t.textViewDidBeginEditing(tv), std::string();
         }),
         "", ""},
        {"tvDidEnd", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             return t.textViewDidEndEditing(tv), std::string();
         }),
         "", ""},
        {"tvChange 3,1 xyzzy", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             // Location and length differ, so a proxy that swapped them would be caught: the
             // record would read "1,3" instead of "3,1".
             return yes(t.shouldChangeTextInRange(tv, {3, 1}, "xyzzy"));
         }),
         "NO", "YES"},
        {"tvDidChange",
         forBoth([&](TVD& t, TFD&, SBD&, WVD&) { return t.textViewDidChange(tv), std::string(); }),
         "", ""},
        {"tvSelection", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             return t.textViewDidChangeSelection(tv), std::string();
         }),
         "", ""},
        {"didScroll", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             // The text view's interface carries the scroll messages too, and the text view itself
             // is passed as the scroll view.
             return t.scrollViewDidScroll(tv), std::string();
         }),
         "", ""},
        {"willBeginDragging", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             return t.scrollViewWillBeginDragging(tv), std::string();
         }),
         "", ""},
        {"willEndDragging 3,-4", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             // The first run leaves 99 in the point. Without this reset the runs on the defaults
             // would read that 99 where the row expects 0.
             target = {0, 0};
             t.scrollViewWillEndDragging(tv, {3, -4}, &target);
             // The answer of this row is the out-parameter: 99 when the recorder wrote to it, 0
             // when the defaults left it alone. The velocity is checked through the record
             // instead.
             return std::to_string(int(target.y));
         }),
         "99", "0"},
        {"didEndDragging yes", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             return t.scrollViewDidEndDragging(tv, true), std::string();
         }),
         "", ""},
        {"willBeginDecelerating", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             return t.scrollViewWillBeginDecelerating(tv), std::string();
         }),
         "", ""},
        {"didEndDecelerating", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             return t.scrollViewDidEndDecelerating(tv), std::string();
         }),
         "", ""},
        {"didEndAnimation", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             return t.scrollViewDidEndScrollingAnimation(tv), std::string();
         }),
         "", ""},
        {"shouldTop",
         forBoth([&](TVD& t, TFD&, SBD&, WVD&) { return yes(t.scrollViewShouldScrollToTop(tv)); }),
         "NO", "YES"},
        {"didTop", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             return t.scrollViewDidScrollToTop(tv), std::string();
         }),
         "", ""},
        {"viewForZooming",
         forBoth([&](TVD& t, TFD&, SBD&, WVD&) { return at(t.viewForZoomingInScrollView(tv)); }),
         "view", "null"},
        {"willBeginZooming view", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             return t.scrollViewWillBeginZooming(tv, zoomView.get()), std::string();
         }),
         "", ""},
        {"didZoom",
         forBoth([&](TVD& t, TFD&, SBD&, WVD&) { return t.scrollViewDidZoom(tv), std::string(); }),
         "", ""},
        {"didEndZooming view 25", forBoth([&](TVD& t, TFD&, SBD&, WVD&) {
             return t.scrollViewDidEndZooming(tv, zoomView.get(), 2.5), std::string();
         }),
         "", ""},
        {"tfShouldBegin",
         forBoth([&](TVD&, TFD& f, SBD&, WVD&) { return yes(f.textFieldShouldBeginEditing(tf)); }),
         "NO", "YES"},
        {"tfDidBegin", forBoth([&](TVD&, TFD& f, SBD&, WVD&) {
             return f.textFieldDidBeginEditing(tf), std::string();
         }),
         "", ""},
        {"tfShouldEnd",
         forBoth([&](TVD&, TFD& f, SBD&, WVD&) { return yes(f.textFieldShouldEndEditing(tf)); }),
         "NO", "YES"},
        {"tfDidEnd", forBoth([&](TVD&, TFD& f, SBD&, WVD&) {
             return f.textFieldDidEndEditing(tf), std::string();
         }),
         "", ""},
        {"tfChange 2,0 q", forBoth([&](TVD&, TFD& f, SBD&, WVD&) {
             // A length of 0 is a plain insertion at location 2, so this row also covers an empty
             // range.
             return yes(f.shouldChangeCharactersInRange(tf, {2, 0}, "q"));
         }),
         "NO", "YES"},
        {"tfShouldClear",
         forBoth([&](TVD&, TFD& f, SBD&, WVD&) { return yes(f.textFieldShouldClear(tf)); }), "NO",
         "YES"},
        {"tfShouldReturn",
         forBoth([&](TVD&, TFD& f, SBD&, WVD&) { return yes(f.textFieldShouldReturn(tf)); }), "NO",
         "YES"},
        // The bar always begins and ends editing: the next delegate hears, its answer is unused.
        {"sbShouldBegin",
         forBoth([&](TVD&, TFD&, SBD& s, WVD&) { return yes(s.searchBarShouldBeginEditing(sb)); }),
         "YES", "YES"},
        {"sbDidBegin", forBoth([&](TVD&, TFD&, SBD& s, WVD&) {
             return s.searchBarTextDidBeginEditing(sb), std::string();
         }),
         "", ""},
        {"sbShouldEnd",
         forBoth([&](TVD&, TFD&, SBD& s, WVD&) { return yes(s.searchBarShouldEndEditing(sb)); }),
         "YES", "YES"},
        {"sbDidEnd", forBoth([&](TVD&, TFD&, SBD& s, WVD&) {
             return s.searchBarTextDidEndEditing(sb), std::string();
         }),
         "", ""},
        {"sbTextDidChange cat", forBoth([&](TVD&, TFD&, SBD& s, WVD&) {
             return s.searchBarTextDidChange(sb, "cat"), std::string();
         }),
         "", ""},
        {"sbChange 1,2 z", forBoth([&](TVD&, TFD&, SBD& s, WVD&) {
             // Unlike the bar's begin and end questions above, this answer counts: the recorder's
             // refusal comes back as "NO".
             return yes(s.shouldChangeTextInRange(sb, {1, 2}, "z"));
         }),
         "NO", "YES"},
        {"sbSearch", forBoth([&](TVD&, TFD&, SBD& s, WVD&) {
             return s.searchBarSearchButtonClicked(sb), std::string();
         }),
         "", ""},
        {"sbCancel", forBoth([&](TVD&, TFD&, SBD& s, WVD&) {
             return s.searchBarCancelButtonClicked(sb), std::string();
         }),
         "", ""},
    };
    // Declared outside the loop, so it outlives every proxy that points to it.
    EveryInterface next;
    // Has to happen before the loop: the row for the zooming question expects "view" and would get
    // "null" otherwise.
    next.zoomed = zoomView.get();
    Defaults defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // A new proxy for each row, because begin-editing changes the proxy's own state and that
        // must not reach the next row.
        SNXDelegateController proxy;
        proxy.setNextDelegate(&next);
        // Comes after the delegate is set, so that only what the call itself causes is in the
        // record.
        next.calls.clear();
        // The null second argument makes the row run on the proxy.
        EXPECT_EQ(c.make(&proxy, nullptr), c.answerWithNext);
        // Compares the whole list, so a message delivered twice, or a second message sent along
        // with it, fails as surely as one that never arrives.
        EXPECT_EQ(next.calls, std::vector<std::string>{c.call});

        // Alone, and with a next delegate of no interface: the defaults, as the interfaces have
        // them.
        SNXDelegateController alone;
        EXPECT_EQ(c.make(&alone, nullptr), c.answerAlone);
        // Declared before the proxy that points to it, and so destroyed after it.
        NoInterface none;
        SNXDelegateController unanswered;
        unanswered.setNextDelegate(&none);
        EXPECT_EQ(c.make(&unanswered, nullptr), c.answerAlone);
        // Runs the interfaces' own defaults against the same expected string as the two proxies
        // above, which is what ties their answers together.
        EXPECT_EQ(c.make(nullptr, &defaults), c.answerAlone);
    }
}

// Follows one proxy through four states: no next delegate, one that answers for scroll views
// alone, that one destroyed, and null set by hand.
TEST_F(ProxyForwardingTest, TheNextDelegateAnswersOnlyForItsOwnInterfacesAndMayGoAway) {
    SNXDelegateController proxy;
    EXPECT_EQ(proxy.nextDelegate(), nullptr);
    // Held by a unique_ptr so that the test can destroy it while the proxy still refers to it. The
    // proxy gets a bare pointer and does not own it.
    auto scrollOnly = std::make_unique<ScrollOnly>();
    proxy.setNextDelegate(scrollOnly.get());
    EXPECT_EQ(proxy.nextDelegate(), scrollOnly.get());
    EXPECT_NE(proxy.nextScrollViewDelegate(), nullptr);
    // A text view's delegate is a scroll view's delegate as well, but not the other way round, so
    // the scroll lookup succeeds where this one gives null.
    EXPECT_EQ(proxy.nextTextViewDelegate(), nullptr);
    EXPECT_EQ(proxy.nextTextFieldDelegate(), nullptr);
    // A scroll message reaches a delegate of scroll views only; a text one gets the default.
    proxy.scrollViewDidScroll(*textView);
    EXPECT_EQ(scrollOnly->calls, std::vector<std::string>{"didScroll"});
    // The default is to allow the change. No snippet is published, so "x" cannot expand and turn
    // the answer into a refusal.
    EXPECT_TRUE(proxy.shouldChangeTextInRange(*textView, {0, 0}, "x"));
    // Nobody tells the proxy about this. The checks that follow need it to notice by itself that
    // the delegate is gone and to give null instead of the old pointer.
    scrollOnly.reset();
    EXPECT_EQ(proxy.nextDelegate(), nullptr);
    EXPECT_EQ(proxy.nextScrollViewDelegate(), nullptr);
    // Must simply return: with the delegate destroyed there is nobody left to receive the message.
    proxy.scrollViewDidScroll(*textView);
    // Clearing a delegate that has already gone is allowed and leaves the proxy with none.
    proxy.setNextDelegate(nullptr);
    EXPECT_EQ(proxy.nextDelegate(), nullptr);
}

}  // namespace

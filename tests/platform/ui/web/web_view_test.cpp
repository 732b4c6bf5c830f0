// The web view against pages served on 127.0.0.1 and HTML strings of the app: the delegate's
// questions and reports, history, errors, scripts, the scroll view, local files and pictures; a
// line in each script people write, drawn in the reader's style in a face that holds it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "VLCore/Text/VLTextRenderer.h"
#include "platform/net/URLError.h"
#include "platform/ui/QtRuntime.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/WebScrollView.h"
#include "platform/ui/web/WebView.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/platform/ui/ScriptLines.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/WebViewTest.h"

using namespace pf::ui;
using vltest::Answer;

namespace {

// Writes down every call, and answers the should-start question with `allow`.
struct RecordingDelegate : WebViewDelegate {
    // One log in order of arrival, holding "allow URL" or "refuse URL" for questions and "start",
    // "finish" or "fail CODE" for reports. Tests clear it at a known point and then compare the
    // whole vector, so an extra, lost or misplaced call fails them as much as a wrong one.
    std::vector<std::string> events;
    // Holds refused requests as well as allowed ones, with how each came about. The tests do not
    // clear it; they take its size before an action and look at what was added, or read the last
    // entry.
    std::vector<std::pair<std::string, WebViewNavigationType>> asked;
    std::vector<pf::Error> failures;
    // Tests swap this while a page is up, to refuse some addresses or all of them. A test with
    // several cases has to put the permissive answer back before its next load, or that load would
    // be refused too.
    std::function<bool(const std::string& url)> allow = [](const std::string&) { return true; };
    // Told of every report (start, finish, failure) as it arrives.
    std::function<void()> reported;
    // Counts loads that ended well; a failure leaves it alone. Waits compare it with a value taken
    // earlier, or with the exact number of loads the test has made so far.
    int finished = 0;

    bool shouldStartLoadWithRequest(WebView&, const pf::URLRequest& request,
                                    WebViewNavigationType type) override {
        std::string url = request.url().absoluteString();
        // Stored before the answer is worked out, so a test can wait for the question even when
        // the answer is no. The entry in the event log has to come after, since it carries that
        // answer.
        asked.emplace_back(url, type);
        bool ok = allow(url);
        events.push_back(std::string(ok ? "allow " : "refuse ") + url);
        return ok;
    }
    void webViewDidStartLoad(WebView&) override { report("start"); }
    void webViewDidFinishLoad(WebView&) override {
        // Raised before the report goes out, so that a callback in `reported` already sees the new
        // count.
        ++finished;
        report("finish");
    }
    void didFailLoadWithError(WebView&, const pf::Error& error) override {
        // Kept whole because the event text carries no more than the code: an error of code -999
        // is logged as "fail -999", while domain and description are read from here.
        failures.push_back(error);
        report("fail " + std::to_string(error.code));
    }
    // The event goes into the log before the callback runs, because a callback may read the last
    // event to learn what it is being told of, as the resizing test does.
    void report(const std::string& event) {
        events.push_back(event);
        if (reported)
            reported();
    }
};

// The body has no margin and a link is a block 60 points high over the full width, so a link that
// opens the body covers rows 0 to 60 and a tap at (100, 30) hits it. Title and body go in
// unescaped, so they may hold markup and scripts.
std::string page(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title +
           "</title><style>body{margin:0;font:16px sans-serif}"
           "a{display:block;height:60px;background:#36c;color:#fff}</style></head><body>" +
           body + "</body></html>";
}

// The charset is named in the header, so the engine need not guess the encoding of pages that
// carry no meta tag. The status stays at the default of the answer, and callers change it on the
// returned value when they want another.
Answer html(const std::string& text) {
    Answer answer;
    answer.body = text;
    answer.contentType = "text/html; charset=utf-8";
    return answer;
}

// Stands in for the desktop's handlers of the schemes it is given: Qt hands a URL to the
// handler of its scheme instead of the desktop, through the browser's source slot.
class RecordingSchemeHandler : public QTextBrowser {
  public:
    // The loop reads the member and not the parameter, which has been moved from by then. The
    // registration holds for the whole process, so while this object lives, a URL of these schemes
    // opened through Qt's desktop services ends up in `opened`.
    explicit RecordingSchemeHandler(std::vector<std::string> schemes)
        : schemes_(std::move(schemes)) {
        for (const auto& scheme : schemes_)
            QDesktopServices::setUrlHandler(QString::fromStdString(scheme), this, "setSource");
    }
    // Qt keeps the pointer given at registration, so each scheme must be given back before this
    // object goes, or a later test that opens such a URL would call into a destroyed browser.
    ~RecordingSchemeHandler() override {
        for (const auto& scheme : schemes_)
            QDesktopServices::unsetUrlHandler(QString::fromStdString(scheme));
    }
    std::vector<std::string> opened;

  protected:
    // The browser's setSource slot ends in this virtual call. The base is not called, so the
    // address is noted and nothing is fetched or shown.
    void doSetSource(const QUrl& url, QTextDocument::ResourceType) override {
        opened.push_back(url.toString().toStdString());
    }

  private:
    std::vector<std::string> schemes_;
};

class WebViewTest : public vltest::ui::WebViewTest {
  protected:
    // The view fills the window from its origin, both 320 by 480, so while nothing is scrolled a
    // point on the page is the same point in the window and taps can be given in page coordinates.
    // The two pages link to each other with their first element.
    WebViewTest() {
        window->addSubview(web);
        web->delegate = &delegate;
        server.answer("/a", html(page("Page A", "<a id='toB' href='/b'>to B</a><p>A</p>")));
        server.answer("/b", html(page("Page B", "<a href='/a'>to A</a><p>B</p>")));
    }
    // Members go in reverse order of declaration, the delegate before the view. Clearing the
    // pointer first keeps the view from reporting to a delegate that is already gone.
    ~WebViewTest() override { web->delegate = nullptr; }

    pf::URLRequest requestFor(const std::string& path) {
        return pf::URLRequest(*pf::URL::parse(server.url(path)));
    }
    // Loads and waits for the delegate to hear the end of it.
    ::testing::AssertionResult loadAndWait(const std::string& path) {
        // Taken before the load starts, so finishes of earlier pages do not count. A load that
        // fails does not raise the counter, and the wait then gives back its own failure.
        int before = delegate.finished;
        web->loadRequest(requestFor(path));
        return waitUntil([&] { return delegate.finished > before; });
    }
    // Many tests use the title to see which page is up and whether a page's script ran, since
    // their scripts do nothing but change it.
    std::string title() { return web->stringByEvaluatingJavaScriptFromString("document.title"); }

    vltest::TempContainer container;
    vltest::HttpFixture server;
    std::shared_ptr<Window> window = std::make_shared<Window>(pf::Rect{0, 0, 320, 480});
    std::shared_ptr<WebView> web = std::make_shared<WebView>(pf::Rect{0, 0, 320, 480});
    RecordingDelegate delegate;
};

// A refused click must leave no trace but the question itself: the address and type are recorded,
// and then the page, its address and the idle state are as before.
TEST_F(WebViewTest, LinkClickIsAskedAsType0AndARefusalKeepsThePage) {
    ASSERT_TRUE(loadAndWait("/a"));
    EXPECT_EQ(delegate.asked.back().second, WebViewNavigationType::Other) << "a load asked as 5";
    EXPECT_EQ(title(), "Page A");
    // Refuses any address with "/b" in it; find gives npos when the text is absent, so page A
    // would still be allowed.
    delegate.allow = [](const std::string& url) { return url.find("/b") == std::string::npos; };
    delegate.events.clear();
    ASSERT_TRUE(waitUntilReadyForInput(*web));
    tap(*window, {100, 30});
    ASSERT_TRUE(waitUntil([&] { return !delegate.events.empty(); }));
    EXPECT_EQ(delegate.asked.back().first, server.url("/b"));
    EXPECT_EQ(delegate.asked.back().second, WebViewNavigationType::LinkClicked);
    // Nothing starts, nothing fails: the page stays.
    std::string answer = title();
    EXPECT_EQ(answer, "Page A");
    // Comparing the whole log, cleared just before the tap, shows that neither a start nor a
    // failure followed the refusal.
    EXPECT_EQ(delegate.events, std::vector<std::string>{"refuse " + server.url("/b")});
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->mainDocumentURL().absoluteString(), server.url("/a"));
}

// A tap and text that come before the page can take them (here before it has even loaded)
// reach it, in order, once it can.
TEST_F(WebViewTest, InputBeforeThePageCanTakeItIsHeldAndDeliveredInOrder) {
    // The field covers the spot tapped below, so the tap gives it the focus and the keys that
    // follow land in it. Were the two delivered in the other order, the text would have no field
    // to go to.
    server.answer("/form", html(page("Form",
                                     "<input id='f' style='display:block;width:300px;"
                                     "height:60px;font:20px sans-serif'>")));
    web->loadRequest(requestFor("/form"));
    // Shows that the tap and the text below really come too early; without this the test could
    // pass on a page that was already taking input.
    EXPECT_FALSE(web->isReadyForInput());
    tap(*window, {100, 30});
    typeText("hi");
    ASSERT_TRUE(waitUntilReadyForInput(*web));
    // Asked again until the keys have landed; the answer may outlive a failed wait.
    struct Field {
        std::string value;
        bool asking = false;
    };
    // The callback holds its own share of this, so an answer that comes after the wait has given
    // up still writes to living memory.
    auto field = std::make_shared<Field>();
    ASSERT_TRUE(waitUntil(
        [&] {
            // The condition is run again and again while waiting. The flag keeps one question
            // under way at a time, and the next is asked once the last has been answered.
            if (!field->asking) {
                field->asking = true;
                web->evaluateJavaScript("document.getElementById('f').value",
                                        [field](const std::string& answer) {
                                            field->value = answer;
                                            field->asking = false;
                                        });
            }
            return field->value == "hi";
        },
        [&] { return "the field holds \"" + field->value + "\""; }));
    // One finish and an unchanged address show that the early input was put into the page and did
    // not set off another load.
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(web->mainDocumentURL().absoluteString(), server.url("/form"));
}

// The second tap of a double tap on a link, or a key typed at once after it, comes while the
// link's page loads: it was meant for the page that goes and never reaches the next one.
TEST_F(WebViewTest, InputMeantForAPageThatWentNeverReachesTheNextPage) {
    server.answer("/one", html(page("One", "<a href='/two'>to two</a>")));
    // Where the tap lands on the next page sits a link back; its field takes keys at once.
    server.answer("/two", html(page("Two",
                                    "<a href='/one'>to one</a>"
                                    "<input id='f' autofocus style='display:block;"
                                    "width:300px;height:60px;font:20px sans-serif'>"
                                    "<a href='/probe'>probe</a>")));
    // Each case gives its stray input in the gap between the click being asked about and the next
    // page being ready. Page two is laid out to betray either: a stray tap would hit its link
    // back, a stray key would land in the field that has the focus.
    struct Case {
        const char* name;
        std::function<void()> again;
    } cases[] = {
        {"a second tap",
         [&] {
             tap(*window, {100, 30});
         }},
        {"a key", [&] { typeText("a"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left an answer that allows page two alone, which would refuse the load
        // of page one here.
        delegate.allow = [](const std::string&) { return true; };
        ASSERT_TRUE(loadAndWait("/one"));
        // From here on only the first page's link is followed.
        delegate.allow = [&](const std::string& url) { return url == server.url("/two"); };
        ASSERT_TRUE(waitUntilReadyForInput(*web));
        int finished = delegate.finished;
        tap(*window, {100, 30});
        // The question marks the moment the first page is on its way out. The next one has not
        // finished, which is the gap this test is about.
        ASSERT_TRUE(waitUntil([&] { return delegate.asked.back().first == server.url("/two"); }));
        ASSERT_FALSE(web->isReadyForInput()) << "the page going takes no more input";
        // Taken after the question for page two, so whatever is asked from here on comes from the
        // stray input or from the probe.
        const size_t asked = delegate.asked.size();
        c.again();
        ASSERT_TRUE(waitUntil([&] { return delegate.finished > finished; }));
        ASSERT_TRUE(waitUntilReadyForInput(*web));
        // Input given to the page now lands after anything held before it.
        typeText("b");
        // The probe link lies below the field and covers row 150. As input is delivered in order,
        // its question closes the test: stray input would have shown before it, a tap as a
        // question for page one, a key as "ab" in the field.
        tap(*window, {100, 150});
        ASSERT_TRUE(waitUntil([&] { return delegate.asked.back().first == server.url("/probe"); }));
        std::vector<std::string> after;
        for (size_t i = asked; i < delegate.asked.size(); ++i)
            after.push_back(delegate.asked[i].first);
        EXPECT_EQ(after, std::vector<std::string>{server.url("/probe")});
        EXPECT_EQ(evaluate(*web, "document.getElementById('f').value"), "b");
        // The probe was asked about but refused, so page two is still up and its field could be
        // read.
        EXPECT_EQ(web->mainDocumentURL().absoluteString(), server.url("/two"));
    }
}

// Each step is awaited by the running count of finishes: 1 for page A, 2 for the click, then 3
// back, 4 forward and 5 for the reload. The step before must be over for the next count to mean
// what it says.
TEST_F(WebViewTest, AllowedLinkLoadsAndHistoryGoesBackAndForward) {
    ASSERT_TRUE(loadAndWait("/a"));
    EXPECT_FALSE(web->canGoBack());
    delegate.events.clear();
    ASSERT_TRUE(waitUntilReadyForInput(*web));
    tap(*window, {100, 30});
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 2; }));
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"allow " + server.url("/b"), "start", "finish"}));
    EXPECT_EQ(title(), "Page B");
    EXPECT_EQ(web->request().url().absoluteString(), server.url("/b"));
    EXPECT_TRUE(web->canGoBack());
    EXPECT_FALSE(web->canGoForward());

    web->goBack();
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 3; }));
    // History moves and reloads pass through the same question as clicks and are told apart by
    // their type, so a delegate can refuse them too.
    EXPECT_EQ(delegate.asked.back(),
              std::make_pair(server.url("/a"), WebViewNavigationType::BackForward));
    EXPECT_EQ(title(), "Page A");
    EXPECT_TRUE(web->canGoForward());
    web->goForward();
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 4; }));
    EXPECT_EQ(title(), "Page B");
    web->reload();
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 5; }));
    EXPECT_EQ(delegate.asked.back(),
              std::make_pair(server.url("/b"), WebViewNavigationType::Reload));
    EXPECT_TRUE(delegate.failures.empty());
}

TEST_F(WebViewTest, PagesAreAskedForWithTheConfiguredUserAgent) {
    // The agent is set on the class and not on one view, so the engine's own is read first and put
    // back at the end for the tests that follow.
    std::string engineDefault = WebView::userAgent();
    EXPECT_NE(engineDefault.find("Mozilla/5.0"), std::string::npos);
    WebView::setUserAgent("Vorlin-Test/1.0");
    ASSERT_TRUE(loadAndWait("/a"));
    EXPECT_EQ(server.requests().back().header("User-Agent"), "Vorlin-Test/1.0");
    WebView::setUserAgent(engineDefault);
}

TEST_F(WebViewTest, FailedLoadsReportThePlatformsCodes) {
    std::string closed;
    {
        // The server lives for this block alone. Its address is copied out first, and once it is
        // gone nothing listens there, so the load fails on connecting and not with an HTTP answer.
        vltest::HttpFixture gone;
        closed = gone.url("/nothing");
    }
    web->loadRequest(pf::URLRequest(*pf::URL::parse(closed)));
    ASSERT_TRUE(waitUntil([&] { return !delegate.failures.empty(); }));
    EXPECT_EQ(delegate.failures[0].domain, pf::kURLErrorDomain);
    EXPECT_EQ(delegate.failures[0].code, pf::kURLErrorCannotConnectToHost);
    EXPECT_FALSE(delegate.failures[0].localizedDescription.empty());
    EXPECT_FALSE(web->isLoading());

    // A page the server sends with an error status is shown, as any page.
    server.answer("/missing", [](const vltest::RecordedRequest&) {
        Answer answer = html(page("Not here", "<p>404</p>"));
        answer.status = 404;
        return answer;
    });
    ASSERT_TRUE(loadAndWait("/missing"));
    EXPECT_EQ(title(), "Not here");
    // Still the one failure from the closed port: an error status from a server that did answer
    // counts as a finished load.
    EXPECT_EQ(delegate.failures.size(), 1u);
}

TEST_F(WebViewTest, StopAndANewLoadCancelTheLoadInProgressWithMinus999) {
    Answer held = html(page("Slow", "<p>slow</p>"));
    // A held answer keeps the request open until the path is released, so the load stays in
    // progress for as long as the test needs it.
    held.hold = true;
    server.answer("/slow", held);
    web->loadRequest(requestFor("/slow"));
    // Once the server has seen the request, the load is truly under way and stopping it is not
    // just dropping one that had yet to begin.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
    EXPECT_TRUE(web->isLoading());
    web->stopLoading();
    // Checked with no wait in between: stopLoading reports the cancellation before it returns.
    ASSERT_EQ(delegate.failures.size(), 1u);
    EXPECT_EQ(delegate.failures[0].code, pf::kURLErrorCancelled);
    EXPECT_FALSE(web->isLoading());

    // A load replaced by another fails with -999 before the new one starts.
    web->loadRequest(requestFor("/slow"));
    ASSERT_TRUE(waitUntil([&] { return web->isLoading(); }));
    delegate.events.clear();
    ASSERT_TRUE(loadAndWait("/a"));
    // The order matters to a delegate that keeps a busy sign: the new load is asked about first,
    // then the old one is reported as cancelled, and then the new one starts.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"allow " + server.url("/a"), "fail -999",
                                                         "start", "finish"}));
    server.release("/slow");
}

// The page a stopped or failed load leaves on screen takes taps again.
TEST_F(WebViewTest, AStoppedOrFailedLoadLeavesThePageTakingInput) {
    Answer held = html(page("Slow", "<p>slow</p>"));
    held.hold = true;
    server.answer("/slow", held);
    std::string closed;
    {
        vltest::HttpFixture gone;
        closed = gone.url("/nothing");
    }
    // Each case ends a load in its own way while page A is on screen. An ASSERT inside one of
    // these functions leaves that function only, so the checks after the call still run.
    struct Case {
        const char* name;
        std::function<void()> breakOff;
    } cases[] = {
        {"stopped",
         [&] {
             web->loadRequest(requestFor("/slow"));
             ASSERT_TRUE(waitUntil([&] { return web->isLoading(); }));
             web->stopLoading();
         }},
        {"failed",
         [&] {
             size_t failures = delegate.failures.size();
             web->loadRequest(pf::URLRequest(*pf::URL::parse(closed)));
             ASSERT_TRUE(waitUntil([&] { return delegate.failures.size() > failures; }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loadAndWait("/a"));
        c.breakOff();
        EXPECT_FALSE(web->isLoading());
        // Refusing the link keeps page A in place; the question alone proves that the tap arrived.
        delegate.allow = [](const std::string&) { return false; };
        // Taken after the broken-off load, which asked a question of its own.
        size_t asked = delegate.asked.size();
        ASSERT_TRUE(waitUntilReadyForInput(*web));
        tap(*window, {100, 30});
        ASSERT_TRUE(waitUntil([&] { return delegate.asked.size() > asked; }));
        EXPECT_EQ(delegate.asked.back(),
                  std::make_pair(server.url("/b"), WebViewNavigationType::LinkClicked));
        delegate.allow = [](const std::string&) { return true; };
    }
    server.release("/slow");
}

// The engine reports the end of a replaced load by its address only, which the new load may
// share: that report must not end the new load.
TEST_F(WebViewTest, ALoadReplacedByOneOfTheSameAddressStillFinishes) {
    Answer held = html(page("Slow", "<p>slow</p>"));
    held.hold = true;
    server.answer("/slow", held);
    web->loadRequest(requestFor("/slow"));
    // The first request must have reached the server before the answer is changed. Otherwise it
    // could be served the quick page itself, and no load would be replaced while it waits.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
    server.answer("/slow", html(page("Quick", "<p>quick</p>")));
    delegate.events.clear();
    ASSERT_TRUE(loadAndWait("/slow"));
    // The cancelled load and the new one share an address, so the log is what tells them apart:
    // one failure for the old, one start and one finish for the new.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"allow " + server.url("/slow"),
                                                         "fail -999", "start", "finish"}));
    EXPECT_EQ(title(), "Quick");
    server.release("/slow");

    // The same page string twice in a row, as a screen that reloads before the first is shown.
    const std::string same = page("Same", "<p>same</p>");
    const int before = delegate.finished;
    web->loadHTMLString(same, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return web->isLoading(); }));
    web->loadHTMLString(same, std::nullopt);
    // Both conditions are needed: a finish alone might be followed by more loading, and an idle
    // view alone might not have finished anything yet.
    ASSERT_TRUE(waitUntil([&] { return delegate.finished > before && !web->isLoading(); }));
    EXPECT_EQ(title(), "Same");
}

// As the reader does it: the page's height is known once it has loaded, and the view takes
// it then. What counts as presented is a frame at the new size, not one of the watch begun
// before it.
TEST_F(WebViewTest, APageResizedAsItsLoadFinishesIsPresentedAtItsNewSize) {
    // Starts far shorter than the page, so that a frame drawn at the old size covers just the
    // first 100 points.
    web->setFrame({0, 0, 320, 100});
    // Resizes from inside the finish report itself, the earliest moment at which the reader could
    // do so. The last event is the one being reported, because the log is written before this is
    // called.
    delegate.reported = [&] {
        if (delegate.events.back() == "finish")
            web->setFrame({0, 0, 320, 400});
    };
    web->loadHTMLString(
        "<html><body style='margin:0'><div style='height:400px;background:#c00;color:#fff'>"
        "Red to the bottom</div></body></html>",
        std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 1; }));
    // Later reports must not resize the view again while the picture is taken.
    delegate.reported = nullptr;
    ASSERT_TRUE(waitUntil([&] { return web->hasPresentedFrame(); },
                          [&] { return web->loadDiagnostics(); }));
    auto image = picture(*window, "resized_as_loaded");
    // The first row would be red even in a frame of the old size; rows 200 and 380 lie beyond its
    // 100 points and are red only when the frame has the new size.
    for (double y : {50.0, 200.0, 380.0}) {
        EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 160, y), {204, 0, 0, 255}, 8))
            << "at " << y << "; " << web->loadDiagnostics();
    }
}

TEST_F(WebViewTest, SchemesTheEngineCannotLoadFailInsteadOfGoingToTheDesktop) {
    // Takes the place of the desktop for tel links, so a link that Qt hands on is caught here and
    // fails the test, and no real program is opened.
    RecordingSchemeHandler desktop({"tel"});
    server.answer("/c", html(page("C", "<a href='tel:5551234'>call</a>")));
    ASSERT_TRUE(loadAndWait("/c"));
    delegate.events.clear();
    ASSERT_TRUE(waitUntilReadyForInput(*web));
    tap(*window, {100, 30});
    ASSERT_TRUE(waitUntil([&] { return !delegate.failures.empty(); }));
    // The delegate's yes does not make the scheme loadable: the load starts and then fails with
    // -1002, the platform's code for an unsupported URL, and the page before it stays up.
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"allow tel:5551234", "start", "fail -1002"}));
    EXPECT_EQ(title(), "C");
    EXPECT_TRUE(urlOpener->openedURLs().empty());
    EXPECT_TRUE(desktop.opened.empty()) << "Qt handed the link on: " << desktop.opened.front();
}

TEST_F(WebViewTest, LinksThatAskForANewWindowLoadInPlaceAsClickedLinks) {
    server.answer("/w", html(page("W", "<a href='/b' target='_blank'>new window</a>")));
    ASSERT_TRUE(loadAndWait("/w"));
    ASSERT_TRUE(waitUntilReadyForInput(*web));
    tap(*window, {100, 30});
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 2; }));
    // The click is reported as any other click, and the way back shows that the page went into
    // this view's own history.
    EXPECT_EQ(delegate.asked.back(),
              std::make_pair(server.url("/b"), WebViewNavigationType::LinkClicked));
    EXPECT_EQ(title(), "Page B");
    EXPECT_TRUE(web->canGoBack());
}

// Longer than the engine takes in one string (a 2 MiB data URL): loaded all the same, with
// none of its own script run.
TEST_F(WebViewTest, AnHtmlStringTooLongForOneLoadStillShowsWhole) {
    // Grows past 3 MiB, well over what one load takes. The bare ampersands make the text one that
    // has to come through with its special characters intact.
    std::string words;
    while (words.size() < 3 * 1024 * 1024)
        words += "words, words & more words. ";
    web->loadHTMLString(
        "<!DOCTYPE html><html><head><title>Big</title><style>body{margin:0}"
        "#start{height:120px;background:#c03}</style></head><body><div id='start'>Start</div>"
        "<script>document.title='ran'</script><p>" +
            words + "</p><p id='end'>End</p></body></html>",
        std::nullopt);
    // A failure ends the wait as well, so the next line can print its reason at once and the test
    // does not sit out the full time.
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 1 || !delegate.failures.empty(); }));
    ASSERT_TRUE(delegate.failures.empty()) << delegate.failures[0].debugDescription();
    ASSERT_TRUE(waitUntil([&] { return web->hasPresentedFrame(); },
                          [&] { return web->loadDiagnostics(); }));
    // The page's script would have changed the title to "ran", so this one line shows both that
    // the head arrived and that the script did not run.
    EXPECT_EQ(title(), "Big");
    // The element stands after all the text, so finding it shows that the page was not cut off on
    // the way.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.getElementById('end').id"),
              "end");
    EXPECT_GT(web->scrollView().contentSize().height, 10000);
    auto image = picture(*window, "too-long-for-one-load");
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 160, 60), {0xcc, 0x00, 0x33, 255}, 8));
}

TEST_F(WebViewTest, RefusedRedirectInterruptsTheLoad) {
    server.answer("/jump", [&](const vltest::RecordedRequest&) {
        Answer answer;
        answer.status = 302;
        answer.headers = {{"Location", "/b?access_token=secret"}};
        return answer;
    });
    // The first address has no token in it and is allowed; the redirect's target has one and is
    // refused. The rule thus stops the load between the two requests.
    delegate.allow = [](const std::string& url) {
        return url.find("access_token") == std::string::npos;
    };
    web->loadRequest(requestFor("/jump"));
    ASSERT_TRUE(waitUntil([&] { return !delegate.failures.empty(); }));
    EXPECT_EQ(delegate.asked.back().first, server.url("/b?access_token=secret"));
    EXPECT_EQ(delegate.asked.back().second, WebViewNavigationType::Other);
    EXPECT_EQ(delegate.failures[0].domain, kWebKitErrorDomain);
    EXPECT_EQ(delegate.failures[0].code, kWebKitErrorFrameLoadInterrupted);
    // The question has to come before the fetch: a refusal after the request had gone out would
    // already have sent the token to the server.
    for (const auto& r : server.requests())
        EXPECT_EQ(r.path.find("/b"), std::string::npos) << "the refused page was fetched";
}

TEST_F(WebViewTest, HtmlStringRunsNoPageScriptButTheAppsScriptsAnswerSynchronously) {
    // Two ways for a page to run code are tried, a script element and an error handler on a
    // picture that cannot load. Either would change the title, while scripts handed in by the app
    // must still be able to read the page.
    web->loadHTMLString(
        "<html><head><title>Mine</title></head><body id='body' "
        "style='margin:0'><div style='height:1234px'>tall</div>"
        "<script>document.title='hijacked'</script>"
        "<img src='x' onerror=\"document.title='onerror'\"></body></html>",
        std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 1; }));
    EXPECT_EQ(delegate.asked.back(),
              std::make_pair(std::string("about:blank"), WebViewNavigationType::Other));
    EXPECT_EQ(web->mainDocumentURL().absoluteString(), "about:blank");
    EXPECT_EQ(title(), "Mine");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(
                  "document.getElementById('body').offsetHeight;"),
              "1234");
    EXPECT_EQ(web->scrollView().contentSize().height, 1234);
    EXPECT_EQ(web->scrollView().contentSize().width, 320);
    // Answers as the platform gives them.
    struct Case {
        const char* script;
        const char* answer;
    } cases[] = {{"1 + 1", "2"},    {"0.5 * 3", "1.5"}, {"'a' + 'b'", "ab"},
                 {"1 > 0", "true"}, {"undefined", ""},  {"({a: 1})", ""},
                 {"throw 'x'", ""}, {"null", ""},       {"function f(){return 7}; f()", "7"},
                 {"f() * 2", "14"}};
    // The order of the cases is part of the test: one defines f and the next calls it, 7 times 2
    // giving 14, so scripts run one after another share the page's globals. Undefined, null,
    // objects and thrown errors come back as an empty string.
    for (const auto& c : cases)
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(c.script), c.answer) << c.script;

    std::string async;
    web->evaluateJavaScript("document.title + '!'", [&](const std::string& r) { async = r; });
    ASSERT_TRUE(waitUntil([&] { return !async.empty(); }));
    EXPECT_EQ(async, "Mine!");

    // The page is 1234 points tall in a view of 480, so it can scroll as far as 754 and 300 is not
    // cut back. The page is then asked as well, since the scroll view's own figure could change
    // without the page moving.
    web->scrollView().setContentOffset({0, 300});
    ASSERT_TRUE(waitUntil([&] { return web->scrollView().contentOffset().y == 300; }));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.scrollY"), "300");
}

// Whether page scripts run has to follow the page and not the view: off for the app's page, on for
// the web page, and switched again on each move through the history.
TEST_F(WebViewTest, GoingBackToAnAppPageFromAWebPageRunsNoPageScript) {
    web->loadHTMLString(
        "<html><head><title>Mine</title></head><body><p>entry</p>"
        "<script>document.title='hijacked'</script></body></html>",
        std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 1; }));
    server.answer("/s", html(page("Static", "<script>document.title='Scripted'</script>")));
    ASSERT_TRUE(loadAndWait("/s"));
    EXPECT_EQ(title(), "Scripted");
    web->goBack();
    // The third finish: the app's page, the web page, and now the move back.
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 3; }));
    EXPECT_EQ(title(), "Mine");
    EXPECT_EQ(web->mainDocumentURL().absoluteString(), "about:blank");
    web->goForward();
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 4; }));
    EXPECT_EQ(title(), "Scripted") << "the web page still runs its own script";
}

TEST_F(WebViewTest, InPageLinksOfAppPagesAreAskedAndFollowedWhenAllowed) {
    web->loadHTMLString(
        // An id with quotes in it reaches the page as text, not as script.
        "<body style='margin:0'><a href=\"#n'o&quot;te\" style='display:block;"
        "height:60px'>1</a><div style='height:2000px'></div>"
        "<p id=\"n'o&quot;te\">note</p></body>",
        std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 1; }));
    // The same link is tapped twice, first refused and then allowed, so that the missing scroll of
    // the first tap is known to come from the answer and not from a link that does not work.
    delegate.allow = [](const std::string&) { return false; };
    size_t before = delegate.asked.size();
    ASSERT_TRUE(waitUntilReadyForInput(*web));
    tap(*window, {100, 30});
    ASSERT_TRUE(waitUntil([&] { return delegate.asked.size() > before; }));
    // The entity in the markup becomes a real quote in the link, which the address then writes as
    // %22; the apostrophe stays as it is.
    EXPECT_EQ(delegate.asked.back(), std::make_pair(std::string("about:blank#n'o%22te"),
                                                    WebViewNavigationType::LinkClicked));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.scrollY"), "0");

    delegate.allow = [](const std::string&) { return true; };
    tap(*window, {100, 30});
    // The note comes after 2060 points of page, so following the link scrolls at least 1580 points
    // down in a view of 480. A limit of 1000 is well past any small movement and does not depend
    // on the exact height of the text.
    ASSERT_TRUE(waitUntil([&] { return web->scrollView().contentOffset().y > 1000; }));
    EXPECT_FALSE(web->isLoading()) << "an in-page move is no load";
}

// The width of one element tells which style sheet was let in: 111 for the one inside the folder,
// 222 for the one outside, and 5 when neither applied.
TEST_F(WebViewTest, AppPagesReachLocalFilesOnlyUnderTheBaseFolder) {
    namespace fs = std::filesystem;
    fs::path root = container.rootPath() + "/page";
    fs::create_directories(root / "media");
    fs::path outside = container.rootPath() + "/secret.css";
    std::ofstream(root / "media" / "inside.css") << "#probe{width:111px}";
    std::ofstream(outside) << "#probe{width:222px}";
    // The link itself lies in the allowed folder while its target does not, so a check of the path
    // as written would let it through.
    fs::create_symlink(outside, root / "media" / "link.css");
    // Loads a page that asks for one style sheet and gives back the width the element ended up
    // with. The linked sheet comes after the page's own rule and has the same weight, so it wins
    // if it is loaded at all.
    auto widthWith = [&](const std::string& href, const std::optional<pf::URL>& base) {
        int before = delegate.finished;
        web->loadHTMLString(
            "<html><head><style>#probe{width:5px}</style><link "
            "rel='stylesheet' href='" +
                href + "'></head><body><div id='probe'></div></body></html>",
            base);
        EXPECT_TRUE(waitUntil([&] { return delegate.finished > before; }));
        return web->stringByEvaluatingJavaScriptFromString(
            "getComputedStyle(document.getElementById('probe')).width");
    };
    auto base = pf::URL::fileURL(root.string(), true);
    std::string outsideURL = pf::URL::fileURL(outside.string()).absoluteString();
    // The one case that must succeed: without it the refusals below would also pass if no local
    // file could be read.
    EXPECT_EQ(widthWith("media/inside.css", base), "111px");
    EXPECT_EQ(widthWith("../secret.css", base), "5px");
    EXPECT_EQ(widthWith(outsideURL, base), "5px");
    EXPECT_EQ(widthWith("media/link.css", base), "5px") << "a link may not lead out";
    EXPECT_EQ(widthWith(outsideURL, std::nullopt), "5px");
    EXPECT_EQ(web->mainDocumentURL().absoluteString(), "about:blank");
}

TEST_F(WebViewTest, RenderedEntryWithStyleSheetIsShown) {
    VLTextRenderer renderer(VLTextRenderer::Markdown | VLTextRenderer::BoldFirstLine);
    auto body = renderer.renderToHTML(
        "A walk by the river\n\nThe water was *high* after the rain, and the path along the "
        "bank was mostly mud. We met two herons.\n\n> Keep going, the tea house is open.\n\n"
        "- boots\n- flask\n- camera\n\nBack home by six.");
    ASSERT_TRUE(body);
    std::string css =
        "body{margin:0;padding:6px 16px;background:#fbf7ee;color:#333;"
        "font:17px/1.45 'DejaVu Serif',serif}"
        "p:first-child strong{font:bold 21px 'DejaVu Sans',sans-serif;color:#1f4e79}"
        "blockquote{margin:12px 0;padding:4px 12px;border-left:4px solid #c9a14a;color:#6b5a3a}"
        "ul{padding-left:22px}";
    std::string html =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head><style "
        "type=\"text/css\" media=\"screen\">" +
        css + "</style></head><body id='body'>" + *body + "</body></html>";
    web->loadHTMLString(html, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 1; }));
    ASSERT_TRUE(waitUntil([&] { return web->hasPresentedFrame(); }));
    std::string height =
        web->stringByEvaluatingJavaScriptFromString("document.getElementById('body').offsetHeight");
    EXPECT_GT(std::stoi(height), 200);
    auto image = picture(*window, "rendered-entry");
    // The page's paper colour, and dark ink where the title is.
    EXPECT_TRUE(vltest::ui::colorNear(probe(*image, 4, 470), {0xfb, 0xf7, 0xee, 255}, 4));
    bool ink = false;
    // Looks for the title's blue, whose blue part (0x79, 121) is 90 above its red (0x1f, 31).
    // Paper has less blue than red and body text has equal parts, so neither can pass the margin
    // of 40.
    for (int x = 16; x < 200 && !ink; ++x)
        for (int y = 6; y < 40 && !ink; ++y)
            ink = probe(*image, x, y).blue > probe(*image, x, y).red + 40;
    EXPECT_TRUE(ink) << "no blue title ink in the picture";
}

// Each grapheme is drawn on a canvas in the paragraph's own font: it has ink and is not the
// mark of a letter no face holds; the line's first word measures as in the face that should
// draw it, the same as before for the scripts drawn before.
TEST_F(WebViewTest, EveryScriptIsDrawnInAFaceThatHoldsIt) {
    std::ifstream sheet(pf::ui::resourceDirectory() + "/styles/Vorlin-Helvetica.css");
    std::stringstream css;
    css << sheet.rdbuf();
    // With no style sheet the lines would be drawn in the engine's default fonts, and the test
    // would judge the wrong faces.
    ASSERT_FALSE(css.str().empty());
    window->setFrame({0, 0, 320, 1000});  // every line in the picture
    web->setFrame({0, 0, 320, 1000});
    std::string body;
    for (const vltest::ui::ScriptLine& line : vltest::ui::scriptLines()) {
        const std::string text = line.text;
        // The first word ends at the first space; a line without one is taken whole, as substr
        // then runs to the end. The values sit in single quotes, so a script name, a face or a
        // first word with an apostrophe would break the markup.
        body += std::string("<p data-script='") + line.script + "' data-face='" + line.face +
                "' data-word='" + text.substr(0, text.find(' ')) + "'>" + text + "</p>";
    }
    web->loadHTMLString("<html><head><meta charset='utf-8'><style>" + css.str() +
                            "body{margin:4px 8px;font-size:17px}p{margin:0 0 6px}</style>"
                            "</head><body>" +
                            body + "</body></html>",
                        std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 1; }));
    // Each grapheme is drawn alone and its pixels compared with two others from the same font: an
    // empty string, and U+10FFFD, a private-use code point that stands for a missing letter.
    // Spaces are skipped, as they are rightly blank. Then the first word is measured in the
    // paragraph's font list and in the named face alone; more than 0.01 apart means another face
    // drew it. All faults are gathered and returned as lines, so one run names every script that
    // fails.
    const std::string wrong = web->stringByEvaluatingJavaScriptFromString(R"JS((() => {
        const out = [];
        const canvas = document.createElement('canvas');
        canvas.width = 90;
        canvas.height = 60;
        const g = canvas.getContext('2d', {willReadFrequently: true});
        const draw = (font, s) => {
            g.clearRect(0, 0, 90, 60);
            g.font = font;
            g.textBaseline = 'middle';
            g.fillText(s, 10, 30);
            return g.getImageData(0, 0, 90, 60).data.join();
        };
        const graphemes = new Intl.Segmenter('en', {granularity: 'grapheme'});
        for (const p of document.querySelectorAll('p')) {
            const style = getComputedStyle(p);
            const font = style.fontSize + ' ' + style.fontFamily;
            const blank = draw(font, ''), missing = draw(font, '\u{10FFFD}');
            for (const {segment} of graphemes.segment(p.textContent)) {
                const drawn = segment.trim() ? draw(font, segment) : null;
                if (drawn === blank || drawn === missing)
                    out.push(p.dataset.script + ': "' + segment + '" is not drawn');
            }
            g.font = font;
            const asShown = g.measureText(p.dataset.word).width;
            g.font = style.fontSize + ' "' + p.dataset.face + '"';
            const inFace = g.measureText(p.dataset.word).width;
            if (Math.abs(asShown - inFace) > 0.01)
                out.push(p.dataset.script + ': ' + asShown + ' wide, ' + inFace + ' in ' +
                         p.dataset.face);
        }
        return out.join('\n');
    })())JS");
    EXPECT_EQ(wrong, "");
    ASSERT_TRUE(waitUntil([&] { return web->hasPresentedFrame(); }));
    // Taken at twice the size for a person to look at; nothing is checked on it.
    picture(*window, "scripts-in-the-reader", 2);
}

TEST_F(WebViewTest, LinksInAnEmbeddedFrameNeverReachTheDesktop) {
    RecordingSchemeHandler desktop({"sms", "tel", "file", "x-made-up"});
    // The handler is reached when Qt is given one of these schemes.
    ASSERT_TRUE(QDesktopServices::openUrl(QUrl("x-made-up:probe")));
    ASSERT_EQ(desktop.opened, std::vector<std::string>{"x-made-up:probe"});
    desktop.opened.clear();

    const char* links[] = {"sms:555", "tel:555", "file:///etc/passwd", "x-made-up:thing"};
    std::string frame;
    for (const char* link : links)
        frame += std::string("<a href='") + link + "'>" + link + "</a>";
    frame += "<a href='/framed-next'>next</a>";
    // Links are 48 points high with 8 below, so they repeat every 56 points and the middle of link
    // i is at 24 + 56 * i: 24, 80, 136 and 192 for the four schemes and 248 for the web link. The
    // frame starts at the page's origin, so these are window rows too.
    server.answer("/framed", html("<html><head><style>body{margin:0;font:16px sans-serif}"
                                  "a{display:block;height:48px;margin:0 0 8px;background:#36c;"
                                  "color:#fff}</style></head><body>" +
                                  frame + "</body></html>"));
    server.answer("/framed-next", html(page("Next", "<p>next</p>")));
    // An entry page that embeds a remote frame.
    web->loadHTMLString("<body style='margin:0'><iframe src='" + server.url("/framed") +
                            "' style='border:0;display:block;width:320px;height:400px'>"
                            "</iframe></body>",
                        std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return delegate.finished == 1; }));
    ASSERT_TRUE(waitUntilReadyForInput(*web));
    // Taken once the entry page has finished, so that questions from its own loading are not
    // counted against the taps.
    size_t asked = delegate.asked.size();

    for (size_t i = 0; i < std::size(links); ++i)
        tap(*window, {100, 24 + 56.0 * double(i)});
    // The frame's own web link loads in the frame; the taps before it have been handled by
    // the time its request arrives.
    tap(*window, {100, 24 + 56.0 * double(std::size(links))});
    auto fetchedNext = [&] {
        for (const auto& r : server.requests())
            if (r.path == "/framed-next")
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(fetchedNext, [&] {
        return std::to_string(server.requestCount()) + " requests, Qt's handlers got " +
               std::to_string(desktop.opened.size());
    }));
    EXPECT_TRUE(desktop.opened.empty()) << desktop.opened.front();
    EXPECT_TRUE(urlOpener->openedURLs().empty());
    EXPECT_EQ(delegate.asked.size(), asked) << "the page itself did not navigate";
    EXPECT_EQ(web->mainDocumentURL().absoluteString(), "about:blank");
    EXPECT_TRUE(delegate.failures.empty());
}

TEST_F(WebViewTest, ReportsArrivingDuringASynchronousScriptComeAfterItInOrder) {
    ASSERT_TRUE(loadAndWait("/a"));
    bool waiting = false;
    int heardWhileWaiting = 0;
    // Counts reports that arrive while a synchronous script call is on the stack. The delegate may
    // change the view in a report, so it must not be told in the middle of its own call.
    delegate.reported = [&] { heardWhileWaiting += waiting ? 1 : 0; };
    delegate.events.clear();
    web->loadRequest(requestFor("/b"));
    // Synchronous calls back to back, so that the engine's events come inside them; between
    // them only the main queue runs, where held reports are delivered.
    QElapsedTimer safetyNet;
    safetyNet.start();
    // Ends at the second finish, page A having been the first, or when the time limit runs out;
    // the limit is in seconds and the timer counts milliseconds.
    while (delegate.finished < 2 && safetyNet.elapsed() < vltest::ui::kEventSafetyNet * 1000) {
        waiting = true;
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("6 * 7"), "42");
        waiting = false;
        // Emptying the hook keeps the pump from running Qt's events, so the engine's news can come
        // in only during the script calls above. The hook is then put back, as ordinary waits rely
        // on it to run those events.
        vltest::setPumpPassHook({});
        vltest::pumpMainQueue();
        vltest::setPumpPassHook([] { QCoreApplication::processEvents(); });
    }
    // Tells the two ends of the loop apart: running out of time leaves the count below 2.
    ASSERT_EQ(delegate.finished, 2) << "the second page never finished";
    EXPECT_EQ(heardWhileWaiting, 0) << "the delegate was told of the load inside its own call";
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"allow " + server.url("/b"), "start", "finish"}));
    EXPECT_EQ(title(), "Page B");
}

// The same view where Qt has more than one device pixel to a point (QT_SCALE_FACTOR, or a
// high-resolution desktop). The engine paints in device pixels; the view draws in points.
template <int Tenths>
class WebViewAtRatio : public WebViewTest {
  protected:
    // The ratio is a whole number of tenths because it is a template argument: 20 gives 2.0 and 15
    // gives 1.5. The division must be by 10.0, as a whole-number one would turn 15 into 1. Qt
    // takes its ratio once, when it starts, so suites of different ratios cannot share a process.
    static void SetUpTestSuite() { ratioTaken = vltest::ui::startQtAtDeviceRatio(Tenths / 10.0); }
    void SetUp() override {
        WebViewTest::SetUp();
        ASSERT_TRUE(ratioTaken) << "Qt was started at another ratio: run this suite on its own";
    }

    // Loads an app page and waits until it is on screen.
    ::testing::AssertionResult show(const std::string& body) {
        web->loadHTMLString(
            "<html><head><style>body{margin:0;background:#fff}"
            "div,a{position:absolute;display:block}</style></head><body>" +
                body + "</body></html>",
            std::nullopt);
        return waitUntilReadyForInput(*web);
    }
    // Finds the area of one colour, each channel less than 24 off. The blocks' colours are much
    // further than that from each other and from the white page, so a match cannot mix them up;
    // pixels blended at an edge may fall out, which the callers' slack of one point allows for.
    pf::Rect extentOf(const pf::Image& image, const pf::Color& color) {
        return vltest::ui::drawnExtent(image, [&](const pf::Color& c) {
            return std::abs(c.red - color.red) < 24 && std::abs(c.green - color.green) < 24 &&
                   std::abs(c.blue - color.blue) < 24;
        });
    }

    // Blocks at known places, one in the far corner: each picture shows them where the page
    // puts them, whole, whatever the picture's own scale.
    void expectPageDrawnWhole() {
        // The second block ends at 320 by 480, exactly in the window's far corner. If device
        // pixels were taken for points at ratio 2, the first block would appear at 80, 60 and the
        // second would lie outside the picture.
        ASSERT_TRUE(
            show("<div style='left:40px;top:30px;width:200px;height:100px;"
                 "background:#c03'></div><div style='left:290px;top:430px;width:30px;"
                 "height:50px;background:#393'></div>"));
        // The picture's scale is separate from the ratio Qt runs at, so each is tried against the
        // other; the measured places are in points and must not change with either.
        for (double scale : {1.0, 2.0}) {
            auto image =
                picture(*window, name() + "-blocks-at-" + std::to_string(int(scale)), scale);
            pf::Rect box = extentOf(*image, {0xcc, 0x00, 0x33, 255});
            pf::Rect corner = extentOf(*image, {0x33, 0x99, 0x33, 255});
            const double slack = 1;
            EXPECT_NEAR(box.x, 40, slack) << "scale " << scale;
            EXPECT_NEAR(box.y, 30, slack) << "scale " << scale;
            EXPECT_NEAR(box.width, 200, slack) << "scale " << scale;
            EXPECT_NEAR(box.height, 100, slack) << "scale " << scale;
            EXPECT_NEAR(corner.x, 290, slack) << "scale " << scale;
            EXPECT_NEAR(corner.y, 430, slack) << "scale " << scale;
            EXPECT_NEAR(corner.width, 30, slack) << "scale " << scale;
            EXPECT_NEAR(corner.height, 50, slack) << "scale " << scale;
        }
    }

    // A link away from the page's top-left corner, tapped where the picture shows it.
    void expectTapOnDrawnLink() {
        ASSERT_TRUE(
            show("<a href='https://example.org/drawn' style='left:180px;top:300px;"
                 "width:100px;height:60px;background:#36c'></a>"));
        // The question is all that is wanted; refusing it also keeps the test from loading the
        // outside address.
        delegate.allow = [](const std::string&) { return false; };
        pf::Rect link = extentOf(*picture(*window, name() + "-link"), {0x33, 0x66, 0xcc, 255});
        // An empty area would put the tap at the window's corner, and the failure would then blame
        // the tap for what the drawing got wrong.
        ASSERT_FALSE(link.isEmpty()) << "the link is not drawn";
        const size_t asked = delegate.asked.size();
        // The tap goes where the picture shows the link and not where the markup puts it, so
        // drawing and input must agree. For the link as written that is (230, 330); counted in
        // device pixels at ratio 2 it would be (460, 660), off the page.
        tap(*window, {link.x + link.width / 2, link.y + link.height / 2});
        ASSERT_TRUE(waitUntil([&] { return delegate.asked.size() > asked; },
                              [] { return std::string("the tap reached no link"); }));
        EXPECT_EQ(delegate.asked.back().first, "https://example.org/drawn");
        EXPECT_EQ(delegate.asked.back().second, WebViewNavigationType::LinkClicked);
    }

    static std::string name() { return "ratio-" + std::to_string(Tenths) + "-tenths"; }
    // Being a static of the template, each ratio has its own flag. It stays false when Qt could
    // not be started at that ratio, and each test of the suite then stops in SetUp.
    static inline bool ratioTaken = false;
};
using WebViewAtRatioTwoTest = WebViewAtRatio<20>;
using WebViewAtRatioOneAndAHalfTest = WebViewAtRatio<15>;

TEST_F(WebViewAtRatioTwoTest, ThePageIsDrawnWholeAtItsSizeInPoints) {
    expectPageDrawnWhole();
}

TEST_F(WebViewAtRatioTwoTest, ATapLandsOnTheLinkDrawnUnderIt) {
    expectTapOnDrawnLink();
}

// A ratio that is not whole catches sizes rounded to whole factors. The blocks' edges still fall
// on whole device pixels, 290 points at 435 for one, so a deviation here comes from scaling and
// not from blended edges.
TEST_F(WebViewAtRatioOneAndAHalfTest, ThePageIsDrawnWholeAtItsSizeInPoints) {
    expectPageDrawnWhole();
}

TEST_F(WebViewAtRatioOneAndAHalfTest, ATapLandsOnTheLinkDrawnUnderIt) {
    expectTapOnDrawnLink();
}

}  // namespace

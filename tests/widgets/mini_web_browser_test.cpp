// The mini web browser against pages served on 127.0.0.1: its three modes, toolbar, title,
// loading indicators, alerts, link policy, action sheet and dismissal, with pictures.
#include <gtest/gtest.h>

#include "platform/net/URLError.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/support/TempContainer.h"
#include "tests/support/ui/WebViewTest.h"
#include "widgets/MiniWebBrowser.h"

using pf::Rect;
using namespace pf::ui;

namespace {

// The fixed stylesheet makes the page's geometry predictable for taps. The body pads by 12, each
// link is 48 high and an 8 margin follows it, so link n (from 0) begins at 12 + 56n and has its
// middle 24 further down.
vltest::Answer html(const std::string& title, const std::string& body) {
    vltest::Answer answer;
    answer.contentType = "text/html; charset=utf-8";
    answer.body = "<html><head><title>" + title +
                  "</title><style>body{margin:0;padding:12px;font:16px sans-serif;"
                  "background:#eef4fb}a{display:block;height:48px;line-height:48px;"
                  "background:#2b6cb0;color:#fff;margin:0 0 8px;padding:0 10px}</style>"
                  "</head><body>" +
                  body + "</body></html>";
    return answer;
}

// Counts calls instead of setting a flag, so a dismissal reported twice fails the test just as a
// missing one does.
struct DismissCounter : MiniWebBrowserDelegate {
    int dismissed = 0;
    void miniWebBrowserDidDismiss() override { ++dismissed; }
};

// Serves two pages to every test, with a visible window for the views. The helpers poll with a
// wait because loading and title changes arrive later than the calls that cause them.
class MiniWebBrowserTest : public vltest::ui::WebViewTest {
  protected:
    // The answers are registered before a test can build a browser, so a first load of either page
    // finds it. The link order on "/a" matters: tests tap the first, second and third link by
    // position.
    MiniWebBrowserTest() {
        server.answer("/a", html("Herons by the river",
                                 "<a href='/b'>Next page</a><a href='sms:555'>Text us</a>"
                                 "<a href='http://www.youtube.com/v/x1'>Video</a>"
                                 "<p>Two herons stood in the shallows all morning.</p>"));
        server.answer("/b", html("Second page", "<p>The second page.</p>"));
        window->makeKeyAndVisible();
    }
    // Alerts and sheets are listed by a static call, not held by the fixture, so one left open by
    // a test that stopped early would still be listed in the next test. They are closed without
    // animation, and the pump lets pending work run while the window and server still exist.
    ~MiniWebBrowserTest() override {
        for (auto& shown : AlertPresentation::shown())
            shown->dismissWithClickedButtonIndex(0, false);
        pump();
    }

    // Returns a browser whose view has not been asked for yet, so a caller can still change the
    // mode, the title and the button flags. The path must form a valid URL with the server's
    // address, since the parse result is dereferenced unchecked.
    std::shared_ptr<MiniWebBrowser> browserFor(const std::string& path) {
        auto browser = std::make_shared<MiniWebBrowser>(*pf::URL::parse(server.url(path)));
        browser->barStyle = BarStyle::Black;
        return browser;
    }
    // Waits until the page has loaded and its content is on screen.
    ::testing::AssertionResult settled(MiniWebBrowser& browser) {
        // The null test comes first because the web view may not exist yet when polling starts.
        // The spinner is part of the condition, so a caller may check the indicators straight
        // after this returns.
        return waitUntil([&] {
            return browser.webView && !browser.webView->isLoading() &&
                   browser.webView->isReadyForInput() && !browser.activityIndicator->isAnimating();
        });
    }
    // Waits for the page title to reach the title bar (the navigation item's title, or the
    // modal bar's); says what it showed instead.
    ::testing::AssertionResult titleShows(MiniWebBrowser& browser, const std::string& title) {
        // Read afresh on every poll and once more for the failure message. The modal bar is
        // touched in modal mode only; the other modes go through the navigation item.
        auto shown = [&] {
            if (browser.mode == MiniWebBrowser::kModeModal)
                return browser.navigationBarModal->topItem()->title();
            return browser.navigationItem().title();
        };
        return waitUntil([&] { return shown() == title; },
                         [&] { return "the title bar shows \"" + shown() + "\""; });
    }
    // The cast leaves out action sheets, which the same list can hold, so an empty result means no
    // alert is up and says nothing about sheets.
    std::vector<std::string> alertTitles() {
        std::vector<std::string> titles;
        for (auto& shown : AlertPresentation::shown())
            if (auto* alert = dynamic_cast<AlertView*>(shown.get()))
                titles.push_back(alert->title);
        return titles;
    }
    // Looks only at the presentation shown last. The result is null both when nothing is up and
    // when that last one is an alert, so tests assert on it before the first use.
    ActionSheet* sheet() {
        auto shown = AlertPresentation::shown();
        return shown.empty() ? nullptr : dynamic_cast<ActionSheet*>(shown.back().get());
    }

    // Members are destroyed in reverse order: the window first, then the server, then the
    // container. The views in the window therefore go before the server their pages come from.
    vltest::TempContainer container;
    vltest::HttpFixture server;
    std::shared_ptr<Window> window = std::make_shared<Window>(Device::screenBounds());
};

// Leaves the mode at its default and pushes the browser on a real stack, since the bar style it
// changes and later restores belongs to the host's navigation bar.
TEST_F(MiniWebBrowserTest, NavigationModeOnAStackWithToolbarTitleAndHistory) {
    auto root = std::make_shared<ViewController>();
    root->setTitle("Entry");
    auto nav = NavigationController::withRoot(root);
    window->setRootViewController(nav);
    auto browser = browserFor("/a");
    nav->pushViewController(browser, false);
    window->update();
    EXPECT_EQ(nav->navigationBar().barStyle(), BarStyle::Black);
    // The host's style is kept at the push; the end of this test relies on it when the browser is
    // popped.
    EXPECT_EQ(browser->originalBarStyle, BarStyle::Default);
    EXPECT_EQ(Device::statusBarStyle(), StatusBarStyle::BlackTranslucent);
    Rect view = browser->view().bounds();
    // The toolbar takes the bottom 44 points and the web view the rest. In a view 416 high the web
    // view covers 0 to 372 and the toolbar 372 to 416, with no gap or overlap.
    EXPECT_EQ(browser->toolBar->frame(), (Rect{0, view.height - 44, view.width, 44}));
    EXPECT_EQ(browser->webView->frame(), (Rect{0, 0, view.width, view.height - 44}));
    EXPECT_EQ(browser->toolBar->items().size(), 8u) << "back, 30, forward, flex, spinner, "
                                                       "reload, 20, action";
    EXPECT_TRUE(browser->webView->scalesPageToFit());
    EXPECT_FALSE(browser->buttonGoBack->isEnabled());

    // Waiting for the spinner catches the load while it is under way. Without it the network
    // indicator might be checked before the load began.
    ASSERT_TRUE(waitUntil([&] { return browser->activityIndicator->isAnimating(); }));
    EXPECT_TRUE(Application::shared().isNetworkActivityIndicatorVisible());
    ASSERT_TRUE(settled(*browser));
    EXPECT_FALSE(Application::shared().isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(browser->activityIndicator->isHidden());
    // The title is asked of the page once it has loaded and shows when the page answers.
    ASSERT_TRUE(titleShows(*browser, "Herons by the river"));
    window->update();
    picture(*window, "browser-navigation-mode");

    // A link in the page loads in place; back and forward follow the history.
    Rect web = browser->webView->convertRectToView(browser->webView->bounds(), nullptr);
    // The point is in window coordinates, as the tap needs. A y of 30 falls inside the first link,
    // which spans 12 to 60 on the page, so this opens "/b".
    tap(*window, {web.x + 60, web.y + 30});
    ASSERT_TRUE(titleShows(*browser, "Second page"));
    // The title is awaited before this on purpose. Right after the tap the old page still counts
    // as settled, so settling alone could pass before the new load had started.
    ASSERT_TRUE(settled(*browser));
    EXPECT_TRUE(browser->buttonGoBack->isEnabled());
    EXPECT_FALSE(browser->buttonGoForward->isEnabled());
    // Calls the button's handler directly, so this checks the history step and not the hit area of
    // the toolbar item.
    browser->backButtonTouchUp();
    ASSERT_TRUE(titleShows(*browser, "Herons by the river"));
    ASSERT_TRUE(settled(*browser));
    EXPECT_TRUE(browser->buttonGoForward->isEnabled());
    browser->forwardButtonTouchUp();
    ASSERT_TRUE(titleShows(*browser, "Second page"));

    // Leaving puts the host's bar style back.
    nav->popViewController(false);
    // The pop is not animated, so the restored style can be checked at once. Both the host's bar
    // and the device-wide status bar have to return to their defaults.
    EXPECT_EQ(nav->navigationBar().barStyle(), BarStyle::Default);
    EXPECT_EQ(Device::statusBarStyle(), StatusBarStyle::Default);
}

// Covers the bar the browser builds for itself when no navigation stack hosts it, and the Done
// button as the way out, used while a request is still open.
TEST_F(MiniWebBrowserTest, ModalModeHasItsTitleBarAndDismissesWithoutAnAlert) {
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    // The fixture made its window before the idiom changed, so a new one is built from the
    // tablet's screen bounds.
    window = std::make_shared<Window>(Device::screenBounds());
    window->makeKeyAndVisible();
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    vltest::Answer held = html("Slow", "<p>slow</p>");
    // A held answer stays open until it is released, which keeps the load running for as long as
    // the test needs.
    held.hold = true;
    server.answer("/slow", held);
    auto browser = browserFor("/a");
    // Set before the browser is presented, because the view's layout depends on it.
    browser->mode = MiniWebBrowser::kModeModal;
    DismissCounter counter;
    browser->delegate = &counter;
    root->presentViewController(browser, false);
    window->update();
    Rect view = browser->view().bounds();
    ASSERT_TRUE(browser->navigationBarModal);
    EXPECT_EQ(browser->navigationBarModal->frame(), (Rect{0, 0, view.width, 44}));
    // The 88 is two bars of 44: the title bar above the web view and the toolbar below it. In a
    // view 1004 high the web view runs from 44 to 960.
    EXPECT_EQ(browser->webView->frame(), (Rect{0, 44, view.width, view.height - 88}));
    ASSERT_TRUE(browser->navigationBarModal->topItem()->leftBarButtonItem());
    EXPECT_EQ(browser->navigationBarModal->topItem()->leftBarButtonItem()->title(), "Done");
    ASSERT_TRUE(settled(*browser));
    ASSERT_TRUE(titleShows(*browser, "Herons by the river"));
    window->update();
    picture(*window, "browser-modal-mode");

    // Done while a page loads: the load stops (no alert for it) and the delegate hears.
    browser->loadURL(*pf::URL::parse(server.url("/slow")));
    // Done has to arrive during a load. If the button were pressed before loading began, the
    // checks for a stopped load and a missing alert would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return browser->webView->isLoading(); }));
    browser->navigationBarModal->topItem()->leftBarButtonItem()->activate();
    // Gives the dismissal time to finish before the delegate count and the presented controller
    // are checked.
    advance(1);
    EXPECT_EQ(counter.dismissed, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(browser->webView->isLoading());
    EXPECT_FALSE(browser->activityIndicator->isAnimating());
    EXPECT_TRUE(alertTitles().empty());
    // Lets the held request go before the fixture takes the server down.
    server.release("/slow");
    // The idiom is global to the process, so it is put back for the tests that follow.
    Device::setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
}

// Checks two things about a browser with a fixed title: its frames when another screen embeds its
// view, and the title itself on a navigation stack.
TEST_F(MiniWebBrowserTest, TabBarModeFramesAndAFixedTitleThatPagesDoNotReplace) {
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    auto browser = browserFor("/a");
    browser->mode = MiniWebBrowser::kModeTabBar;
    browser->setFixedTitleBarText("Help");
    // Setting a fixed text also switches page titles off, and that is what keeps a finished load
    // from overwriting it.
    EXPECT_FALSE(browser->showPageTitleOnTitleBar);
    // Both flags are cleared before the view is first asked for, so the toolbar is built without
    // these buttons.
    browser->showReloadButton = false;
    browser->showActionButton = false;
    Rect screen = Device::screenBounds();
    // The browser sizes its own view here, from the screen and not from a parent. A screen 480
    // high gives 480 - 49 - 20 = 411.
    EXPECT_EQ(browser->view().frame(), (Rect{0, 0, screen.width, screen.height - 49 - 20}));
    root->view().addSubview(browser->viewPointer());
    Rect view = browser->view().bounds();
    // The toolbar sits on top in this mode, moved up by one point. It spans -1 to 43, which is why
    // the web view begins at 43 and loses 43 points of height, not 44.
    EXPECT_EQ(browser->toolBar->frame(), (Rect{0, -1, view.width, 44}));
    EXPECT_EQ(browser->webView->frame(), (Rect{0, 43, view.width, view.height - 43}));
    // Navigation mode has eight items. Without reload and action five remain, so the fixed space
    // between those two goes with them.
    EXPECT_EQ(browser->toolBar->items().size(), 5u);
    ASSERT_TRUE(settled(*browser));
    EXPECT_EQ(browser->forcedTitleBarText, "Help");
    window->update();
    picture(*window, "browser-tab-bar-mode");

    // In navigation mode the fixed title stays through page loads.
    auto nav = NavigationController::withRoot(std::make_shared<ViewController>());
    window->setRootViewController(nav);
    auto fixed = browserFor("/a");
    fixed->setFixedTitleBarText("Help");
    nav->pushViewController(fixed, false);
    // The title is there directly after the push, before the page can have loaded. The same check
    // after settling shows that the page's own title did not replace it.
    EXPECT_EQ(fixed->navigationItem().title(), "Help");
    ASSERT_TRUE(settled(*fixed));
    EXPECT_EQ(fixed->navigationItem().title(), "Help");
}

// Runs both kinds of failure through one browser: a refused connection, which the user must see,
// and a load replaced by a newer one, which must stay silent.
TEST_F(MiniWebBrowserTest, FailedLoadAlertsButACancelledOneDoesNot) {
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    std::string closed;
    {
        // The inner scope ends this server at once while its address lives on in the string. That
        // yields a well-formed local URL with nobody listening, so the connection is refused
        // without outside network.
        vltest::HttpFixture gone;
        closed = gone.url("/x");
    }
    auto browser = std::make_shared<MiniWebBrowser>(*pf::URL::parse(closed));
    // Asking for the view is what starts the first load, so the alert can only appear after this.
    root->view().addSubview(browser->viewPointer());
    ASSERT_TRUE(waitUntil([&] { return !alertTitles().empty(); }));
    EXPECT_EQ(alertTitles(), std::vector<std::string>{"Could not load page"});
    auto* alert = dynamic_cast<AlertView*>(AlertPresentation::shown().back().get());
    // The expected text is built from the same error code and URL instead of being written out, so
    // the test holds whatever wording the error carries.
    EXPECT_EQ(alert->message,
              pf::urlError(pf::kURLErrorCannotConnectToHost, *pf::URL::parse(closed))
                  .localizedDescription);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    EXPECT_FALSE(browser->activityIndicator->isAnimating());
    EXPECT_FALSE(Application::shared().isNetworkActivityIndicatorVisible());
    window->update();
    picture(*window, "browser-load-failed");
    // The alert has to be closed here, because the second half ends by checking that no alert is
    // showing.
    AlertPresentation::answer("OK");
    advance(1);

    // A load cut off by a new one is reported as cancelled and shows nothing.
    vltest::Answer held = html("Slow", "<p>slow</p>");
    held.hold = true;
    server.answer("/slow", held);
    browser->loadURL(*pf::URL::parse(server.url("/slow")));
    // The first load must really be under way, otherwise the next call would have nothing to cut
    // off.
    ASSERT_TRUE(waitUntil([&] { return browser->webView->isLoading(); }));
    browser->loadURL(*pf::URL::parse(server.url("/b")));
    // Waits for the second page to finish, so the first load's cancellation has had its chance to
    // raise an alert.
    ASSERT_TRUE(settled(*browser));
    EXPECT_TRUE(alertTitles().empty());
    server.release("/slow");
}

TEST_F(MiniWebBrowserTest, LinkPolicyHandsOnlyKnownSchemesToTheSystem) {
    // The list includes "tel" and "sms", so when those are refused below, the refusal is the
    // browser's own and not the desktop lacking a handler.
    urlOpener->setOpenableSchemes({"http", "https", "mailto", "vorlin", "tel", "sms"});
    auto browser = browserFor("/b");
    // Builds the view, and with it the web view that the policy calls below take by reference.
    browser->view();
    // The two flags are independent. `loads` is the policy's answer to the web view, `opened` says
    // whether the system was handed the URL, and both false means the link is dropped.
    struct Case {
        std::string url;
        bool loads;
        bool opened;
    } cases[] = {
        {server.url("/a"), true, false},
        {"https://example.org/page", true, false},
        {"about:blank", true, false},
        {"sms:555", false, false},  // handed over by the policy, but not a scheme we pass on
        {"tel:555", false, false},
        {"file:///etc/passwd", false, false},
        {"http://www.youtube.com/v/x1", false, true},
        {"http://itunes.apple.com/app/journal", false, true},
        {"http://phobos.apple.com/x", false, true},
        {"https://www.youtube.com/v/x1", true, false},  // the prefixes are exact
        {"mailto:someone@example.org", false, true},
        {"vorlin://tags?name=river", false, true},
    };
    for (const auto& c : cases) {
        // The opener's list grows through the whole loop, so each case compares its size before
        // and after instead of expecting an empty list.
        size_t before = urlOpener->openedURLs().size();
        bool loads = browser->shouldStartLoadWithRequest(*browser->webView,
                                                         pf::URLRequest(*pf::URL::parse(c.url)),
                                                         WebViewNavigationType::LinkClicked);
        EXPECT_EQ(loads, c.loads) << c.url;
        EXPECT_EQ(urlOpener->openedURLs().size() > before, c.opened) << c.url;
    }
    // A mail link reaches the desktop with its recipients, subject and body only.
    EXPECT_FALSE(browser->shouldStartLoadWithRequest(
        *browser->webView,
        pf::URLRequest(*pf::URL::parse(
            "mailto:a@b.org?attach=/etc/passwd&bcc=c@d.org&subject=Hi&body=Yo&cc=e@f.org")),
        WebViewNavigationType::LinkClicked));
    // The address is rebuilt, not filtered in place: "cc" came last in the link but stands first
    // here, ahead of subject and body, while "attach" and "bcc" are gone.
    EXPECT_EQ(urlOpener->openedURLs().back(), "mailto:a@b.org?cc=e@f.org&subject=Hi&body=Yo");
    // A scheme the desktop cannot open is not forced on it.
    urlOpener->setOpenableSchemes({"http", "https"});
    // Counted again because earlier cases have already filled the list; an unchanged size shows
    // that nothing was handed over.
    size_t before = urlOpener->openedURLs().size();
    EXPECT_FALSE(browser->shouldStartLoadWithRequest(
        *browser->webView, pf::URLRequest(*pf::URL::parse("mailto:a@b.org")),
        WebViewNavigationType::LinkClicked));
    EXPECT_EQ(urlOpener->openedURLs().size(), before);
}

// Puts the policy behind real taps, so that the web view itself has to ask for it and obey the
// answer.
TEST_F(MiniWebBrowserTest, TappedLinksFollowThePolicyInThePage) {
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    auto browser = browserFor("/a");
    root->view().addSubview(browser->viewPointer());
    ASSERT_TRUE(settled(*browser));
    // The taps use the stylesheet's geometry. The second link starts at 12 + 56 = 68 and is hit at
    // 92, the third starts at 12 + 112 = 124 and is hit at 148.
    Rect web = browser->webView->convertRectToView(browser->webView->bounds(), nullptr);
    // The "sms:" link: neither loaded nor launched.
    tap(*window, {web.x + 60, web.y + 12 + 56 + 24});
    // The video link goes to the system.
    tap(*window, {web.x + 60, web.y + 12 + 112 + 24});
    ASSERT_TRUE(waitUntil([&] { return !urlOpener->openedURLs().empty(); }));
    // Comparing the whole list also covers the earlier tap: had the "sms:" link been launched, it
    // would stand before the video link.
    EXPECT_EQ(urlOpener->openedURLs(), std::vector<std::string>{"http://www.youtube.com/v/x1"});
    // The page's own title shows that the first page is still loaded after both taps.
    EXPECT_EQ(browser->webView->stringByEvaluatingJavaScriptFromString("document.title"),
              "Herons by the river");
    EXPECT_FALSE(browser->webView->isLoading());
}

TEST_F(MiniWebBrowserTest, ActionSheetOpensThePageInTheDesktopsBrowser) {
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    auto browser = browserFor("/a");
    root->view().addSubview(browser->viewPointer());
    ASSERT_TRUE(settled(*browser));

    // Without Chrome: two buttons, and index 1 is Cancel, which does nothing.
    browser->buttonActionTouchUp();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->title, server.url("/a"));
    ASSERT_EQ(sheet()->numberOfButtons(), 2);
    EXPECT_EQ(sheet()->buttonTitleAtIndex(0), "Open in Safari");
    EXPECT_EQ(sheet()->buttonTitleAtIndex(1), "Cancel");
    window->update();
    picture(*window, "browser-action-sheet");
    // The button's effect follows the sheet's dismissal, hence the time advance after each tap
    // before the opener is checked.
    sheet()->tapButton(1);
    advance(1);
    EXPECT_TRUE(urlOpener->openedURLs().empty());
    browser->buttonActionTouchUp();
    sheet()->tapButton(0);
    advance(1);
    EXPECT_EQ(urlOpener->openedURLs(), std::vector<std::string>{server.url("/a")});

    // With Chrome the page's scheme is rewritten.
    urlOpener->setOpenableSchemes({"http", "https", "googlechrome"});
    // Clears the title option together with the scheme change, so the next sheet shows both
    // effects: an empty title and a third button.
    browser->showURLStringOnActionSheetTitle = false;
    browser->buttonActionTouchUp();
    EXPECT_EQ(sheet()->title, "");
    ASSERT_EQ(sheet()->numberOfButtons(), 3);
    // The extra button goes in at index 1 and pushes Cancel to 2, so the same index means
    // something else once Chrome can be opened.
    EXPECT_EQ(sheet()->buttonTitleAtIndex(1), "Open in Chrome");
    sheet()->tapButton(1);
    advance(1);
    // Dropping the first four characters removes "http" and keeps everything from the colon on, so
    // only the scheme differs from the page's address.
    EXPECT_EQ(urlOpener->openedURLs().back(), "googlechrome" + server.url("/a").substr(4));
}

TEST_F(MiniWebBrowserTest, ActionOnAPageThatNeverLoadedUsesTheFirstURL) {
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    // The first page goes to the system, so the view never loads anything.
    auto browser = std::make_shared<MiniWebBrowser>(*pf::URL::parse("http://www.youtube.com/v/q"));
    // Showing the view starts the first load, which the policy turns down and passes to the
    // system.
    root->view().addSubview(browser->viewPointer());
    ASSERT_TRUE(waitUntil([&] { return !urlOpener->openedURLs().empty(); }));
    // Confirms the state this test is about: the web view has no request, so the action must find
    // its URL elsewhere.
    EXPECT_TRUE(browser->webView->request().url().isEmpty());
    browser->buttonActionTouchUp();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->title, "") << "no page, no address";
    sheet()->tapButton(0);
    advance(1);
    EXPECT_EQ(urlOpener->openedURLs(), (std::vector<std::string>{"http://www.youtube.com/v/q",
                                                                 "http://www.youtube.com/v/q"}))
        << "once by the link policy, once by the action";
}

TEST_F(MiniWebBrowserTest, OpenInSafariAndChromeTakeOnlyWebAddresses) {
    // The desktop would open all of these, were it asked.
    urlOpener->setOpenableSchemes(
        {"http", "https", "file", "sms", "javascript", "googlechrome", "googlechromes"});
    // The view needs a host in a window, since the action sheet is shown from it.
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    for (const char* first : {"file:///etc/passwd", "sms:555", "javascript:alert(1)"}) {
        SCOPED_TRACE(first);
        // The first load is refused by the link policy, so the action falls back to it.
        auto browser = std::make_shared<MiniWebBrowser>(*pf::URL::parse(first));
        // A new browser is used for each address, because the fallback is the URL the browser was
        // created with.
        root->view().addSubview(browser->viewPointer());
        EXPECT_FALSE(browser->shouldStartLoadWithRequest(*browser->webView,
                                                         pf::URLRequest(*pf::URL::parse(first)),
                                                         WebViewNavigationType::Other));
        // The refused address does come back as the action's URL, so it is the opening step that
        // must turn it down.
        EXPECT_EQ(browser->actionURL(), first);
        for (const char* button : {"Open in Safari", "Open in Chrome"}) {
            // Answering closes the sheet, so it is opened again for each button. The answer's true
            // result shows that the button was really there to press.
            browser->buttonActionTouchUp();
            ASSERT_NE(sheet(), nullptr);
            EXPECT_TRUE(AlertPresentation::answer(button)) << button;
            advance(1);
        }
        // The streamed front element is evaluated only when the check fails, and then the list has
        // at least one entry.
        EXPECT_TRUE(urlOpener->openedURLs().empty()) << urlOpener->openedURLs().front();
        // Takes this browser's view off the screen before the next address adds its own.
        browser->view().removeFromSuperview();
    }
}

}  // namespace

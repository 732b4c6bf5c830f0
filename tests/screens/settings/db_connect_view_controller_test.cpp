// The storage-service login screen against the fake login page on 127.0.0.1: presentation in
// both idioms, loading and fade, linking, cancelling, failures of real loads, pushed pages, and
// that the user's token stays in the keychain.
#include <gtest/gtest.h>

#include <cmath>

#include "dropbox/Classes/DBRestClient.h"
#include "platform/net/URLError.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "tests/screens/settings/LoginFlowScene.h"

using namespace pf::ui;

namespace {

// Keeps the outcome of one account request. The optional is empty until a callback arrives, so a
// wait can tell "no answer yet" from "answered with a failure", which a plain bool could not.
struct AccountAnswer : DBRestClientDelegate {
    std::optional<bool> loaded;
    void loadedAccountInfo(C, const std::shared_ptr<const DBAccountInfo>&) override {
        loaded = true;
    }
    void loadAccountInfoFailedWithError(C, E) override { loaded = false; }
};

// Drives the login through what a user touches: link() starts it from the settings screen, click()
// taps inside the page, and the results are read from the session, the list of addresses opened
// through the shell and the fake server's list of requests. Loading runs on real events and
// animations on the manual clock, so tests wait for the first and settle() for the second.
class DBConnectViewControllerTest : public LoginFlowScene {
  protected:
    // Recording is a switch shared by all animations. A failed ASSERT leaves the test body before
    // its own switch-off, so it is turned off here as well.
    ~DBConnectViewControllerTest() override { Animation::setRecording(false); }

    // Starts a link from the stand-in settings screen; the login screen it shows.
    DBConnectViewController& link() {
        // Uses EXPECT because gtest's ASSERT macros need a function returning void. The caller
        // borrows the screen for one round; tests that link repeatedly call this again each time.
        session->linkFromController(settings.get());
        DBConnectViewController* screen = topLogin();
        EXPECT_TRUE(screen);
        return *screen;
    }
    // Lets the presentation or dismissal run out on the clock.
    void settle() { advance(1); }
    // A tap on the page's element: the engine hands the desktop no link without a gesture.
    void click(DBConnectViewController& screen, const std::string& id) {
        // Works out the middle of the element in the page and taps that point of the window. An
        // element at left 20, top 300, 100 wide and 40 high gives "70,320"; with the web view
        // starting at y = 64 the tap lands at (70, 384). One page pixel is taken as one point. An
        // ASSERT in here ends click() and not the calling test.
        WebView& web = *screen.webView();
        ASSERT_TRUE(waitUntilReadyForInput(web));
        std::string at = evaluate(web, "(function(){var r=document.getElementById('" + id +
                                           "').getBoundingClientRect();return Math.round(r.left+"
                                           "r.width/2)+','+Math.round(r.top+r.height/2);})()");
        // Without a comma there was no position, as when the page has no such element, and the
        // message shows what came back instead.
        size_t comma = at.find(',');
        ASSERT_NE(comma, std::string::npos) << at;
        pf::Rect frame = web.convertRectToView(web.bounds(), nullptr);
        tap(*window,
            {frame.x + std::stod(at.substr(0, comma)), frame.y + std::stod(at.substr(comma + 1))});
    }
    // The full targets, query included, of the requests for the login path, in the order the page
    // lists them. Other requests are left out, so back() is the latest login.
    std::vector<std::string> loginTargets() const {
        std::vector<std::string> targets;
        for (const auto& request : page->requests()) {
            if (request.path == vltest::WebLoginPage::kLoginPath) {
                targets.push_back(request.target);
            }
        }
        return targets;
    }
};

TEST_F(DBConnectViewControllerTest, LinkingShowsTheLoginPageAndSubmittingLinksTheSession) {
    // The whole link runs once per idiom on the same session, so the end of each round has to undo
    // what the session and the shell recorded.
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        std::string idiom = pad ? "pad" : "phone";
        show(pad);
        // On before the link starts, since the fade that reveals the page is looked up in the
        // records after loading.
        Animation::setRecording(true);
        DBConnectViewController& screen = link();
        ASSERT_TRUE(settings->presented);
        // Both the presented controller and the login screen inside it must carry the style: a
        // form sheet on the tablet, the full screen on the phone.
        auto style = pad ? ModalPresentationStyle::FormSheet : ModalPresentationStyle::FullScreen;
        EXPECT_EQ(settings->presented->modalPresentationStyle, style);
        EXPECT_EQ(screen.modalPresentationStyle, style);
        EXPECT_EQ(screen.title(), "Dropbox");
        auto cancel = screen.navigationItem().rightBarButtonItem();
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->systemItem(), BarButtonSystemItem::Cancel);
        // A view without a background falls back to a default colour. Components are fractions, so
        // they are scaled by 255 and rounded before being compared with whole numbers.
        Color background = screen.view().backgroundColor().value_or(Color{});
        EXPECT_EQ(std::lround(background.red * 255), 241);
        EXPECT_EQ(std::lround(background.green * 255), 249);
        EXPECT_EQ(std::lround(background.blue * 255), 255);
        EXPECT_TRUE(screen.view().isOpaque());
        pf::Rect bounds = screen.view().bounds();
        EXPECT_EQ(screen.activityIndicator()->activityIndicatorViewStyle(),
                  ActivityIndicatorViewStyle::Gray);
        pf::Rect spinner = screen.activityIndicator()->frame();
        EXPECT_NEAR(spinner.x + spinner.width / 2, bounds.width / 2, 1);
        // The spinner sits 20 points above the middle, with one point allowed for rounding.
        EXPECT_NEAR(spinner.y + spinner.height / 2, bounds.height / 2 - 20, 1);
        EXPECT_TRUE(screen.activityIndicator()->isAnimating());
        EXPECT_TRUE(screen.webView()->isHidden());
        EXPECT_TRUE(screen.webView()->scalesPageToFit());
        // This policy takes a cached answer whatever its age and goes to the network when there is
        // none.
        EXPECT_EQ(screen.requestLoaded().cachePolicy(),
                  pf::URLRequest::CachePolicy::ReturnCacheDataElseLoad);
        EXPECT_EQ(screen.requestLoaded().timeoutInterval(), 20);
        settle();
        window->update();
        picture(*window, "login-loading-" + idiom);

        ASSERT_TRUE(loaded(screen));
        EXPECT_FALSE(screen.webView()->isHidden());
        EXPECT_TRUE(screen.activityIndicator()->isHidden());
        EXPECT_EQ(screen.webView()->frame(), screen.view().bounds());
        bool faded = false;
        // Other animations, such as the presentation, may be recorded too, so one match anywhere
        // is enough. Comparing with == works because 0.25 has an exact binary form.
        for (const AnimationRecord& record : Animation::records()) {
            faded |= record.duration == 0.25 && record.options == kAnimationOptionCurveEaseIn;
        }
        EXPECT_TRUE(faded) << "a 0.25 s ease-in fade";
        EXPECT_EQ(evaluate(*screen.webView(), "document.documentElement.style.webkitUserSelect"),
                  "none");
        // The fade lasts 0.25 s; the picture is taken once the page is fully shown.
        advance(0.25);
        window->update();
        picture(*window, "login-loaded-" + idiom);

        // The page saw the app key and the secret's digest, never the secret.
        std::vector<std::string> targets = loginTargets();
        ASSERT_FALSE(targets.empty());
        EXPECT_NE(targets.back().find("k=fakeappkey&s=" + DBSession::secretDigest(kAppSecret) +
                                      "&easl=1"),
                  std::string::npos)
            << targets.back();
        EXPECT_EQ(targets.back().find(kAppSecret), std::string::npos);

        // Counted before the tap, so a request made for the answer would make the number larger.
        size_t loads = page->requests().size();
        click(screen, "signin");
        ASSERT_TRUE(waitUntil([&] { return session->isLinked(); }));
        settle();
        EXPECT_FALSE(settings->presentedViewController()) << "the login screen has gone";
        ASSERT_EQ(shell.opened.size(), 1u);
        // The shell's entries pair the address with the identifier of the application it is said
        // to come from.
        EXPECT_TRUE(shell.opened[0].first.starts_with("db-fakeappkey://1/connect?"));
        EXPECT_EQ(shell.opened[0].second, "com.dropbox.mobile");
        EXPECT_EQ(session->userIds(), std::vector<std::string>{kUid});
        EXPECT_EQ(page->requests().size(), loads) << "the answer is never loaded";
        EXPECT_TRUE(urlOpener->openedURLs().empty()) << "the answer never leaves the process";
        EXPECT_TRUE(std::filesystem::exists(keychainPath()));

        // The storage service takes the token the page handed over.
        AccountAnswer answer;
        // Created after the delegate it is given by address, so it is destroyed first and cannot
        // be left pointing at a dead one.
        auto client = DBRestClient::initWithSession(session);
        client->setDelegate(&answer);
        client->loadAccountInfo();
        ASSERT_TRUE(pumpUntilEvent([&] { return answer.loaded.has_value(); }));
        EXPECT_TRUE(*answer.loaded) << ::testing::PrintToString(storage.failures());

        // Nothing of the login stays on disk outside the keychain.
        for (const std::string& secret :
             {storage.credentials().token, storage.credentials().tokenSecret,
              std::string(vltest::WebLoginPage::kCookieValue),
              std::string(vltest::WebLoginPage::kStoredValue)}) {
            // Comparing with an empty list, instead of asking whether it is empty, makes a failure
            // print the files that hold the value.
            EXPECT_EQ(filesHolding(secret), std::vector<std::string>{}) << secret;
        }

        // Without this the second round would find the session already linked, and its wait after
        // the tap would pass before anything had happened.
        session->unlinkAll();
        shell.opened.clear();
        Animation::setRecording(false);
    }
}

TEST_F(DBConnectViewControllerTest, CancelDeliversTheCancelAnswerAndDismisses) {
    struct Case {
        const char* name;
        std::function<void(DBConnectViewController&)> cancel;
    };
    // Two ways to cancel that must end alike: the bar button calls straight into the screen, while
    // the link goes through a real tap and the web engine.
    Case cases[] = {
        {"the Cancel item",
         [](DBConnectViewController& s) { s.navigationItem().rightBarButtonItem()->activate(); }},
        {"the page's cancel link", [this](DBConnectViewController& s) { click(s, "cancel"); }},
    };
    show(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DBConnectViewController& screen = link();
        ASSERT_TRUE(loaded(screen));
        c.cancel(screen);
        // The tap on the page's link is handled by the engine in its own time, so the answer has
        // to be waited for. Clearing the list at the end of each round keeps this from passing on
        // the previous answer.
        ASSERT_TRUE(waitUntil([&] { return !shell.opened.empty(); }));
        settle();
        EXPECT_EQ(shell.opened.back().first, "db-fakeappkey://1/cancel");
        EXPECT_EQ(shell.opened.back().second, "com.dropbox.mobile");
        EXPECT_FALSE(settings->presentedViewController());
        EXPECT_FALSE(session->isLinked());
        // A link still pending here would carry over into the next round's link().
        EXPECT_FALSE(session->isLinkPending()) << "the link ended";
        shell.opened.clear();
    }
}

TEST_F(DBConnectViewControllerTest, AClosedPortAlertsWithCancelAndRetry) {
    int port = 0;
    {
        // Takes a port that was free and gives it up again at the end of the block, so a
        // connection to it is refused at once and nothing has to time out.
        vltest::HttpFixture probe;
        port = probe.port();
    }
    usePage("http://127.0.0.1:" + std::to_string(port));
    show(false);
    // The order matters: Cancel closes the screen, so Retry starts from a new link. The other way
    // round, the login page would be loaded and still showing.
    for (const char* answer : {"Cancel", "Retry"}) {
        SCOPED_TRACE(answer);
        DBConnectViewController& screen = link();
        settle();
        ASSERT_TRUE(waitUntil([&] { return shownAlert() != nullptr; }));
        pf::ui::AlertView* alert = shownAlert();
        EXPECT_EQ(alert->title, "Internet connection lost");
        EXPECT_EQ(alert->message, "Please try again.");
        EXPECT_EQ(buttonsOf(*alert), (std::vector<std::string>{"Cancel", "Retry"}));
        // Nothing has loaded yet, which is what makes the alert offer Retry. After a first
        // successful load the same screen offers just OK, as the next test shows.
        EXPECT_FALSE(screen.controller()->hasLoaded());
        window->update();
        if (std::string(answer) == "Retry") {
            picture(*window, "login-alert-connection-lost");
            // The service is back on the same port.
            auto back = makePage(port);
            ASSERT_TRUE(AlertPresentation::answer(answer));
            ASSERT_TRUE(loaded(screen));
            settle();
            EXPECT_TRUE(alertTitles().empty());
            EXPECT_TRUE(settings->presentedViewController());
        } else {
            ASSERT_TRUE(AlertPresentation::answer(answer));
            settle();
            EXPECT_FALSE(settings->presentedViewController()) << "Cancel ends the flow";
        }
    }
}

// Three failures on one screen that has already loaded: a real one, one handed straight to the
// delegate method, and a load stopped by the caller. The first two raise an alert, the last must
// not.
TEST_F(DBConnectViewControllerTest, AFailureAfterTheFirstLoadOffersOnlyOKAndAStopNothing) {
    show(true);
    DBConnectViewController& screen = link();
    settle();
    ASSERT_TRUE(loaded(screen));
    advance(0.25);
    // Another page on the login page's own path loads in place; its server hangs up.
    evaluate(*screen.webView(), "location.href = '/1/connect_login?fail=1'; 1");
    ASSERT_TRUE(waitUntil([&] { return shownAlert() != nullptr; }));
    pf::ui::AlertView* alert = shownAlert();
    EXPECT_EQ(alert->title, "Unknown Error Occurred");
    EXPECT_EQ(alert->message, "There was an error loading Dropbox. Please try again.");
    EXPECT_EQ(buttonsOf(*alert), std::vector<std::string>{"OK"});
    window->update();
    picture(*window, "login-alert-unknown-after-load");
    ASSERT_TRUE(AlertPresentation::answer("OK"));
    settle();
    // OK closes the alert and leaves the login screen in place, unlike Cancel on a first load.
    EXPECT_EQ(settings->presentedViewController(), settings->presented.get()) << "still shown";

    // A failure that names an answer URL leaves no token in the warning.
    std::string answer = "db-fakeappkey://1/connect?oauth_token=" + storage.credentials().token +
                         "&oauth_token_secret=" + storage.credentials().tokenSecret;
    // Counts the matching log lines; find() != npos adds 1 for a line that has the text and 0 for
    // one that does not.
    auto warnings = [&] {
        size_t count = 0;
        for (const std::string& line : logs.lines()) {
            count += line.find("error loading DBConnectController") != std::string::npos;
        }
        return count;
    };
    // The failure above may have logged a warning of its own, so the check is for one more than
    // now.
    size_t warned = warnings();
    // Called directly with a made-up error that carries the token twice, in its address and in its
    // description; either one could end up in the log.
    screen.didFailLoadWithError(
        *screen.webView(), pf::urlError(pf::kURLErrorCannotConnectToHost, *pf::URL::parse(answer),
                                        "could not open " + answer));
    EXPECT_EQ(warnings(), warned + 1) << "warned, without the token (checked at the end)";
    ASSERT_TRUE(AlertPresentation::answer("OK"));
    settle();

    // A load stopped half-way shows nothing.
    page->holdLogins(true);
    size_t before = page->requests().size();
    screen.controller()->loadRequest();
    // Waits until the server has the request, which it now holds without answering. Stopping
    // sooner might stop a load that had not begun.
    ASSERT_TRUE(waitUntil([&] { return page->requests().size() > before; }));
    ASSERT_TRUE(screen.isLoading());
    screen.stopLoading();
    ASSERT_TRUE(waitUntil([&] { return !screen.isLoading(); }));
    // Runs what is still queued, so an alert raised late by the stop would be there to be seen.
    pump();
    EXPECT_TRUE(alertTitles().empty());
    page->holdLogins(false);
}

TEST_F(DBConnectViewControllerTest, APageOnAnotherPathIsPushedWithItsEmbedTitle) {
    show(false);
    DBConnectViewController& screen = link();
    ASSERT_TRUE(loaded(screen));
    click(screen, "help");
    // The presented controller keeps a stack. The login page stays at the bottom and the help page
    // becomes the second entry, so from here topLogin() means the help page.
    ASSERT_TRUE(waitUntil([&] { return settings->presented->viewControllers().size() == 2; }));
    settle();
    DBConnectViewController* help = topLogin();
    // Without the second half, a push that failed to replace the top screen would have the checks
    // below read the login page itself.
    ASSERT_TRUE(help && help != &screen);
    EXPECT_EQ(help->title(), "Help");
    EXPECT_FALSE(help->navigationItem().rightBarButtonItem()) << "no Cancel on pushed pages";
    EXPECT_EQ(help->controller()->url().path(), vltest::WebLoginPage::kHelpPath);
    ASSERT_TRUE(loaded(*help));
    advance(0.25);
    window->update();
    picture(*window, "login-pushed-help");
    // The phone follows the settings screen; the unloading test shows the tablet allowing every
    // orientation.
    EXPECT_EQ(help->supportedInterfaceOrientations(), settings->supportedInterfaceOrientations())
        << "on the phone the settings screen decides";
}

// The login request is held so that the load is certain to be under way when the view goes.
TEST_F(DBConnectViewControllerTest, UnloadingStopsTheLoadAndLetsTheWebViewGo) {
    show(true);
    page->holdLogins(true);
    DBConnectViewController& screen = link();
    EXPECT_EQ(screen.supportedInterfaceOrientations(), unsigned(kOrientationMaskAll));
    ASSERT_TRUE(waitUntil([&] { return !page->requests().empty(); }));
    // A weak pointer, so the test does not keep the web view alive itself. It can expire only when
    // every other owner has let go.
    std::weak_ptr<WebView> web = screen.webView();
    ASSERT_TRUE(screen.isLoading());
    screen.viewDidUnload();
    EXPECT_FALSE(screen.webView());
    EXPECT_FALSE(screen.isLoading());
    // The stopped load may still have work queued that refers to the web view; running the loop
    // lets it finish before the check, and would bring up a late alert.
    pump();
    EXPECT_TRUE(web.expired());
    EXPECT_TRUE(alertTitles().empty());
    page->holdLogins(false);
}

}  // namespace

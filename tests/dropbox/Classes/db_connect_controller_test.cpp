// The web login page without its view: navigation rule, failure alerts, answers and closing.
#include "dropbox/Classes/DBConnectController.h"

#include <gtest/gtest.h>

#include "dropbox/Classes/DBRequest.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/net/URLError.h"
#include "platform/ui/URLOpener.h"
#include "tests/dropbox/Classes/LinkFlowHarness.h"
#include "tests/support/TempContainer.h"

namespace {

using Navigation = DBConnectController::Navigation;

pf::URL url(const char* text) {
    return *pf::URL::parse(text);
}

TEST(DBConnectControllerRules, NavigationFollowsTheRequest) {
    const pf::URL page = url("https://www.example.com/1/connect_login?k=a&s=b");
    struct Case {
        const char* request;
        Navigation expected;
    };
    const std::vector<Case> cases = {
        {"db-appkey://1/connect?oauth_token=t", Navigation::Answer},
        {"DB-APPKEY://1/cancel", Navigation::Answer},
        {"itms-apps://itunes.example/app/1", Navigation::OpenOutside},
        {"https://www.example.com/1/connect_login?cont=1", Navigation::LoadInPlace},
        {"https://WWW.example.com:443/1/connect_login", Navigation::LoadInPlace},
        {"https://other.example/1/connect_login", Navigation::PushPage},
        {"https://www.example.com:8443/1/connect_login", Navigation::PushPage},
        {"https://www.example.com/1/connect_login/", Navigation::LoadInPlace},
        {"https://www.example.com/help?embed_title=Help", Navigation::PushPage},
        {"http://127.0.0.1:8080/1/register", Navigation::PushPage},
        {"http://www.example.com/1/register", Navigation::Refuse},
        {"http://www.example.com/1/connect_login", Navigation::Refuse},
        {"javascript:alert(1)", Navigation::Refuse},
        {"file:///etc/passwd", Navigation::Refuse},
        {"db-other://1/connect?oauth_token=t", Navigation::Refuse},
        {"data:text/html,hi", Navigation::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // The last argument is the app's own scheme. It is compared without regard to case, and
        // another app's scheme, as in db-other, is refused even though the rest looks like a valid
        // answer.
        EXPECT_EQ(DBConnectController::navigationFor(url(c.request), page, "db-appkey"),
                  c.expected);
    }
}

// Domain and code count together. -1009 means a missing connection only in the URL domain; the
// same number from WebKitErrorDomain gets the general text, and so does 102 from a domain other
// than WebKit's.
TEST(DBConnectControllerRules, FailureTable) {
    const char* url = pf::kURLErrorDomain;
    struct Case {
        const char* domain;
        int code;
        const char* title;  // nullptr: no alert
        const char* message;
    };
    const std::vector<Case> cases = {
        {url, -999, nullptr, nullptr},
        {"WebKitErrorDomain", 102, nullptr, nullptr},
        {url, -1009, "No internet connection", "Try again once you have an internet connection."},
        {url, -1001, "Internet connection lost", "Please try again."},
        {url, -1004, "Internet connection lost", "Please try again."},
        {url, -1003, "Unknown Error Occurred",
         "There was an error loading Dropbox. Please try again."},
        {"WebKitErrorDomain", -1009, "Unknown Error Occurred",
         "There was an error loading Dropbox. Please try again."},
        {"WebKitErrorDomain", 101, "Unknown Error Occurred",
         "There was an error loading Dropbox. Please try again."},
        {"SomeDomain", 102, "Unknown Error Occurred",
         "There was an error loading Dropbox. Please try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.domain) + " " + std::to_string(c.code));
        // Text and title do not depend on whether the page has loaded; only the buttons and the
        // receiver of the answer do.
        for (bool loaded : {false, true}) {
            auto alert = DBConnectController::alertForError(pf::Error(c.domain, c.code), loaded);
            if (!c.title) {
                EXPECT_FALSE(alert);
                // Two of the failures are meant to stay silent, so there is no alert to look at in
                // either state.
                continue;
            }
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title, c.title);
            EXPECT_EQ(alert->message, c.message);
            const std::vector<std::string> buttons =
                loaded ? std::vector<std::string>{"OK"}
                       : std::vector<std::string>{"Cancel", "Retry"};
            EXPECT_EQ(alert->buttons, buttons);
            // Only the alert with Cancel and Retry needs an answer from the controller. After a
            // first load there is a page to go back to, and OK has nothing to decide.
            EXPECT_EQ(alert->answersToController, !loaded);
        }
    }
}

// Counts started minus stopped requests, so a load whose start and stop calls pair up brings it
// back to 0.
struct NetworkCounter : DBNetworkRequestDelegate {
    int running = 0;
    void networkRequestStarted() override { ++running; }
    void networkRequestStopped() override { --running; }
};

class DBConnectControllerTest : public ::testing::Test {
  protected:
    // Sets up the process-wide state that the controller and the session use. The URL scheme in
    // the bundle has to be "db-" followed by the app key passed to the session, as the answers in
    // these tests are addressed to db-appkey.
    DBConnectControllerTest() {
        pf::Value::Dictionary info = pf::Bundle::builtInInfoDictionary();
        info["CFBundleURLTypes"] = pf::Value::Array{
            pf::Value::Dictionary{{"CFBundleURLSchemes", pf::Value::Array{"db-appkey"}}}};
        // Kept so that the destructor can give the bundle back as it was found.
        previousInfo = pf::Bundle::setMainInfoDictionary(info);
        pf::URLOpener::install(opener);
        session = std::make_shared<DBSession>("appkey", "abc", "sandbox");
        DBSession::setSharedSession(session);
        pf::ui::Application::shared().setDelegate(&appDelegate);
        DBRequest::setNetworkRequestDelegate(&network);
    }
    // Everything installed here is global and would reach the next test. The two delegates point
    // at members of this fixture, so they must be cleared before those members are destroyed, and
    // a pending link left over from one test could let an answer link in another.
    ~DBConnectControllerTest() override {
        DBRequest::setNetworkRequestDelegate(nullptr);
        pf::ui::Application::shared().setDelegate(nullptr);
        DBSession::setSharedSession(nullptr);
        DBSession::resetPendingLinks();
        pf::URLOpener::install(nullptr);
        pf::Bundle::setMainInfoDictionary(previousInfo);
    }
    // Starts a link from the settings screen and shows its login page.
    DBConnectController& startLogin() {
        // Linking presents the login page on the presenter; the stack then shows it, which starts
        // its first load. The page shown last is the one returned, so this also works when called
        // again within a test.
        session->linkFromController(&presenter);
        stack.show(presenter.presented.back());
        return *stack.pages.back();
    }

    vltest::TempContainer container;
    pf::LogCapture logs;
    pf::Value::Dictionary previousInfo;
    std::shared_ptr<pf::RecordingURLOpener> opener =
        std::make_shared<pf::RecordingURLOpener>(std::set<std::string>{"https", "itms-apps"});
    std::shared_ptr<DBSession> session;
    vltest::LinkAppDelegate appDelegate;
    vltest::LinkPresenter presenter;
    vltest::LinkStack stack;
    NetworkCounter network;
};

TEST_F(DBConnectControllerTest, ShowingThePageLoadsIt) {
    DBConnectController& login = startLogin();
    ASSERT_EQ(stack.loads.size(), 1u);
    EXPECT_EQ(stack.loads[0], login.url().absoluteString());
    EXPECT_EQ(stack.timeouts[0], 20);
    // The callbacks are called by hand, as there is no web view. Starting counts one network
    // request, finishing takes it back, and only finishing marks the page as loaded, which later
    // decides what a failure alert offers.
    login.webViewDidStartLoad();
    EXPECT_EQ(network.running, 1);
    EXPECT_FALSE(login.hasLoaded());
    login.webViewDidFinishLoad();
    EXPECT_EQ(network.running, 0);
    EXPECT_TRUE(login.hasLoaded());
}

TEST_F(DBConnectControllerTest, CancelClosesTheFlowAndDeliversTheCancelAnswer) {
    DBConnectController& login = startLogin();
    // With a load still running, cancelling has to stop it before the flow is dismissed; the order
    // of the two events is part of the check.
    stack.loading = true;
    login.cancel();
    EXPECT_EQ(stack.events, (std::vector<std::string>{"stop", "dismiss animated"}));
    ASSERT_EQ(appDelegate.opened.size(), 1u);
    EXPECT_EQ(appDelegate.opened[0].first, "db-appkey://1/cancel");
    EXPECT_FALSE(appDelegate.opened[0].second.empty()) << "as if from the service's app";
    // The cancel ended the pending link.
    EXPECT_TRUE(
        session->handleOpenURL("db-appkey://1/connect?oauth_token=t&oauth_token_secret=s"
                               "&uid=1&state=" +
                               vltest::linkState(login.url().absoluteString())));
    // The late answer carries the right state and is still accepted as handled, yet it must not
    // link, because cancelling has already used up the link it belonged to.
    EXPECT_FALSE(session->isLinked());
}

TEST_F(DBConnectControllerTest, TheLoginAnswerLinksThroughTheApplicationDelegate) {
    DBConnectController& login = startLogin();
    // False tells the web view not to load the address: it is an answer, not a page. It needs no
    // state parameter, since it comes straight from the login page. It travels through the
    // application delegate to the session, and the flow closes afterwards.
    EXPECT_FALSE(login.shouldStartLoadWithRequest(
        url("db-appkey://1/connect?oauth_token=t&oauth_token_secret=s&uid=9")));
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(stack.events, std::vector<std::string>{"dismiss animated"});
    EXPECT_FALSE(logs.contains("credentials not saved"));
}

// The login page's answer reaches the session in-process; the same answer opened from outside
// (any page may open the scheme) links only with the state of the login page's request.
TEST_F(DBConnectControllerTest, DuringTheLoginOnlyItsOwnAnswerLinks) {
    DBConnectController& login = startLogin();
    const std::string forged = "db-appkey://1/connect?oauth_token=evil&oauth_token_secret=s&uid=6";
    // True only says that the URL was recognized. It arrives from another app and without a state,
    // so it must neither link nor use up the pending link, which the genuine answer below still
    // needs.
    EXPECT_TRUE(pf::ui::Application::shared().handleOpenURL(forged, "com.example.browser"));
    EXPECT_FALSE(session->isLinked());
    EXPECT_FALSE(login.shouldStartLoadWithRequest(
        url("db-appkey://1/connect?oauth_token=t&oauth_token_secret=s&uid=9")));
    EXPECT_EQ(session->userIds(), std::vector<std::string>{"9"});

    // Clears what the first half left behind, so that user 10 can come only from the second login.
    DBSession::resetPendingLinks();
    session->unlinkAll();
    DBConnectController& again = startLogin();
    // The state is read from the address of this login page. Carrying it, an answer links even
    // when another app opens it.
    std::string state = vltest::linkState(again.url().absoluteString());
    EXPECT_TRUE(pf::ui::Application::shared().handleOpenURL(
        "db-appkey://1/connect?oauth_token=t&oauth_token_secret=s&uid=10&state=" + state,
        "com.example.browser"));
    EXPECT_EQ(session->userIds(), std::vector<std::string>{"10"}) << "with the state it links";
}

// The shell keeps the answer for the sync screen, which completes the link once it shows: the
// answer links then, and nothing claims meanwhile that the credentials were not saved.
TEST_F(DBConnectControllerTest, AnAnswerTheApplicationCompletesLaterLinks) {
    // Takes the answer without passing it on. Returning true is what tells the controller that it
    // was accepted, and so keeps the error about unsaved credentials out of the log.
    struct Keeping : pf::ui::ApplicationDelegate {
        std::vector<std::string> kept;
        bool openURL(const std::string& url, const std::string&) override {
            kept.push_back(url);
            return true;
        }
    } keeping;
    pf::ui::Application::shared().setDelegate(&keeping);
    DBConnectController& login = startLogin();
    EXPECT_FALSE(login.shouldStartLoadWithRequest(
        url("db-appkey://1/connect?oauth_token=t&oauth_token_secret=s&uid=9")));
    EXPECT_EQ(stack.events, std::vector<std::string>{"dismiss animated"});
    EXPECT_FALSE(logs.contains("credentials not saved"));
    ASSERT_EQ(keeping.kept.size(), 1u);

    // A different session object with the same app key completes the link, so the pending link
    // must not be tied to the object that started it.
    auto later = std::make_shared<DBSession>("appkey", "abc", "sandbox");
    EXPECT_TRUE(later->handleOpenURL(keeping.kept[0]));
    EXPECT_EQ(later->userIds(), std::vector<std::string>{"9"});
    // The local delegate goes out of scope at the end of this test, before the fixture clears the
    // pointer, so it is replaced here.
    pf::ui::Application::shared().setDelegate(&appDelegate);
}

// A page the login led to elsewhere may name the scheme with an account of its own: only a
// page on the login site (scheme, host and port of the web address) answers.
TEST_F(DBConnectControllerTest, OnlyAPageOnTheLoginSiteAnswers) {
    const pf::URL answer = url("db-appkey://1/connect?oauth_token=t&oauth_token_secret=s&uid=9");
    // Each address differs from the login site in another way: by host, by port, and by scheme
    // together with host. All three use the login page's path, which alone must not be enough.
    for (const char* elsewhere :
         {"https://other.example/1/connect_login", "https://www.dropbox.com:8443/1/connect_login",
          "http://127.0.0.1/1/connect_login"}) {
        SCOPED_TRACE(elsewhere);
        DBConnectController& login = startLogin();
        EXPECT_FALSE(login.shouldStartLoadWithRequest(url(elsewhere)));
        ASSERT_EQ(stack.pages.size(), 2u) << "pushed, never loaded in place";
        DBConnectController& pushed = *stack.pages[1];
        // False here means that the answer is dropped, not delivered: the delegate sees nothing,
        // the session stays unlinked and only a warning is written.
        EXPECT_FALSE(pushed.shouldStartLoadWithRequest(answer));
        EXPECT_TRUE(appDelegate.opened.empty());
        EXPECT_FALSE(session->isLinked());
        EXPECT_EQ(stack.events, std::vector<std::string>{"push"}) << "the flow stays";
        EXPECT_TRUE(logs.contains(
            "[WARNING] dropbox client: ignoring a link answer from a page off the login host"));
        EXPECT_TRUE(session->isLinkPending()) << "the real answer may still come";
        // The next round again expects exactly two pages and one push, so both lists have to start
        // empty.
        stack.pages.clear();
        stack.events.clear();
    }
    DBConnectController& login = startLogin();
    // The counterpart to the loop: this page is pushed as well, because its path differs, but it
    // lies on the login site and so its answer counts. Being pushed does not by itself take away
    // the right to answer.
    login.shouldStartLoadWithRequest(url("https://www.dropbox.com/1/help"));
    ASSERT_EQ(stack.pages.size(), 2u);
    EXPECT_FALSE(stack.pages[1]->shouldStartLoadWithRequest(answer));
    EXPECT_EQ(session->userIds(), std::vector<std::string>{"9"}) << "a page on the login site";
}

TEST_F(DBConnectControllerTest, AnAnswerNobodyTakesIsLogged) {
    // Overrides nothing, so the answer meets only the default handling of the base class and never
    // reaches the session.
    struct Silent : pf::ui::ApplicationDelegate {
    } silent;
    pf::ui::Application::shared().setDelegate(&silent);
    DBConnectController& login = startLogin();
    login.shouldStartLoadWithRequest(
        url("db-appkey://1/connect?oauth_token=t&oauth_token_secret=s&uid=9"));
    EXPECT_FALSE(session->isLinked());
    EXPECT_TRUE(logs.contains("[ERROR] dropbox client: credentials not saved."));

    // Without a delegate the failure is a different one: openUrl itself returns false and logs
    // that nobody implements the call. It also drops the pointer to the local delegate before that
    // is destroyed.
    pf::ui::Application::shared().setDelegate(nullptr);
    EXPECT_FALSE(login.openUrl("db-appkey://1/cancel"));
    EXPECT_TRUE(
        logs.contains("[ERROR] dropbox client: app delegate does not implement "
                      "application:openURL:sourceApplication:annotation:"));
}

// Leaving for the store ends the login as a cancel does, including the cancel answer to the app,
// but the flow is dismissed without animation.
TEST_F(DBConnectControllerTest, StoreLinksOpenOutsideAndCancel) {
    DBConnectController& login = startLogin();
    EXPECT_FALSE(login.shouldStartLoadWithRequest(url("itms-apps://store.example/app/1")));
    EXPECT_EQ(opener->openedURLs(), std::vector<std::string>{"itms-apps://store.example/app/1"});
    EXPECT_EQ(stack.events, std::vector<std::string>{"dismiss"});
    EXPECT_EQ(appDelegate.opened.at(0).first, "db-appkey://1/cancel");
}

TEST_F(DBConnectControllerTest, OtherPagesArePushedWithTheirTitleAndNoCancel) {
    DBConnectController& login = startLogin();
    // Same site and path with another query, so the web view may go on by itself. No page is
    // pushed and the stack records no load of its own for it.
    EXPECT_TRUE(
        login.shouldStartLoadWithRequest(url("https://www.dropbox.com/1/connect_login?cont=1")));
    // The title of a pushed page comes from embed_title in its address, unescaped. Without that
    // parameter, as for the terms page below, it is "Dropbox".
    EXPECT_FALSE(login.shouldStartLoadWithRequest(
        url("https://www.dropbox.com/register?embed_title=Create%20account")));
    EXPECT_FALSE(login.shouldStartLoadWithRequest(url("https://www.dropbox.com/terms")));
    EXPECT_FALSE(login.shouldStartLoadWithRequest(url("http://www.dropbox.com/privacy")));
    ASSERT_EQ(stack.pages.size(), 3u);
    EXPECT_EQ(stack.pages[1]->title(), "Create account");
    EXPECT_EQ(stack.pages[2]->title(), "Dropbox");
    // Starts at 1 to skip the login page. Pushed pages must take over the session and the root
    // controller from the page that opened them, since closing the flow and answering depend on
    // both.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_FALSE(stack.pages[i]->showsCancelButton());
        EXPECT_EQ(stack.pages[i]->session(), DBSession::sharedSession());
        EXPECT_EQ(stack.pages[i]->rootController(), &presenter);
    }
    EXPECT_EQ(stack.loads.back(), "https://www.dropbox.com/terms");
    // The three loads are the login page, the registration page and the terms.
    EXPECT_EQ(stack.loads.size(), 3u) << "the http page is never loaded";
}

TEST_F(DBConnectControllerTest, RetryOnlyBeforeTheFirstLoad) {
    DBConnectController& login = startLogin();
    // A cancelled load is no failure to the user, so no alert appears and the page remains in its
    // state before the first load.
    login.webViewDidFailLoadWithError(pf::Error(pf::kURLErrorDomain, pf::kURLErrorCancelled));
    EXPECT_TRUE(stack.alerts.empty());
    login.webViewDidFailLoadWithError(pf::Error(pf::kURLErrorDomain, -1009));
    ASSERT_EQ(stack.alerts.size(), 1u);
    EXPECT_TRUE(logs.contains("[WARNING] dropbox client: error loading DBConnectController - "));
    EXPECT_EQ(login.alertView(), stack.alerts[0]);
    // The argument is the button's index, here 1 in Cancel, Retry. Retrying loads the page again
    // and lets go of the alert.
    login.alertAnswered(1);  // Retry
    EXPECT_EQ(stack.loads.size(), 2u);
    EXPECT_FALSE(login.alertView());

    // From here on the page counts as loaded, so the next failure offers OK alone.
    login.webViewDidFinishLoad();
    login.webViewDidFailLoadWithError(pf::Error(pf::kURLErrorDomain, -1001));
    EXPECT_EQ(stack.alerts.back().buttons, std::vector<std::string>{"OK"});
    // Index 0 was Cancel in the earlier alert but is OK in this one. It must neither load again
    // nor dismiss the flow.
    login.alertAnswered(0);
    EXPECT_EQ(stack.loads.size(), 2u);
    EXPECT_TRUE(stack.events.empty()) << "OK only closes the alert";
}

TEST_F(DBConnectControllerTest, AlertCancelPopsAPushedPageOrClosesTheFlow) {
    DBConnectController& login = startLogin();
    login.shouldStartLoadWithRequest(url("https://www.dropbox.com/register"));
    DBConnectController& pushed = *stack.pages.at(1);
    // Neither page has finished loading, so both alerts offer Cancel at index 0. On a pushed page
    // it returns to the page below, and on the first page, with nothing below it, the whole flow
    // is dismissed.
    pushed.webViewDidFailLoadWithError(pf::Error("Other", 1));
    pushed.alertAnswered(0);
    EXPECT_EQ(stack.events, (std::vector<std::string>{"push", "pop"}));
    login.webViewDidFailLoadWithError(pf::Error("Other", 1));
    login.alertAnswered(0);
    EXPECT_EQ(stack.events.back(), "dismiss animated");
    EXPECT_TRUE(appDelegate.opened.empty()) << "closing from the alert sends no answer";
}

}  // namespace

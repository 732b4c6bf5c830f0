// The settings web page over pages served on 127.0.0.1: what it hands to the desktop, the
// sign-in redirect that alone may store a token or close the page, and the pages that help,
// search and tags open below the product web site.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/settings/SettingsManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/web/WebView.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/HelpViewController.h"
#include "screens/settings/SearchSettingsViewController.h"
#include "screens/settings/SettingsWebViewController.h"
#include "screens/settings/TagsSettingsViewController.h"
#include "tests/fakes/HttpFixture.h"
#include "tests/screens/settings/SettingsPagesScene.h"
#include "tests/support/ui/WebViewTest.h"

using pf::ui::WebView;

namespace {

// The .invalid ending is reserved and never resolves, so a redirect that the page lets through as
// an ordinary load ends in a failure, never on a real server. The tests tell "taken by the page"
// from "loaded by the web view" by this.
constexpr const char* kRedirect = "https://vorlin-signin.invalid/foursquare/done";
// A value found nowhere else in the tests' addresses, so the destructor can search the log lines
// for it.
constexpr const char* kToken = "tok5f3a9Q";

// The ids are what click() looks up. The HTML parser turns each &amp; into a plain &, while %0D%0A
// stays escaped inside the address, so the page gets the line breaks still encoded. "/next" is
// relative and leads back to the serving site.
constexpr const char* kLinksPage = R"(<!DOCTYPE html><html><head>
<meta name="viewport" content="width=device-width">
<style>body{font:20px sans-serif;margin:20px}h1{margin:0 0 8px}a{display:block;padding:10px;
margin:6px 0;background:#dde}</style></head><body>
<h1>Links</h1>
<a id="store" href="itms-apps://itunes.apple.com/app/id42">Rate in the store</a>
<a id="mail" href="mailto:hello@example.com">Write to us</a>
<a id="mail-attach" href="mailto:help@example.com?attach=/root/.ssh/id_rsa&amp;bcc=hidden@example.com&amp;Attachment=/etc/passwd&amp;subject=Help">Ask for help</a>
<a id="mail-crlf" href="mailto:help@example.com?cc=c@example.com%0D%0ABcc:%20hidden@example.com&amp;to=d@example.com%0ABcc:%20e@example.com&amp;subject=Hi%0D%0ABcc:%20x">Tell a friend</a>
<a id="other" href="vorlin-unknown://somewhere">Another scheme</a>
<a id="next" href="/next">Next page</a>
</body></html>)";

// The heading is pasted in without escaping, so it must be plain text; the callers pass request
// paths and fixed words.
std::string plainPage(const std::string& heading) {
    return "<!DOCTYPE html><html><head><meta name=\"viewport\" content=\"width=device-width\">"
           "</head><body style=\"font:18px sans-serif;margin:20px\"><h1>" +
           heading + "</h1><p>Served on this machine for the settings pages.</p></body></html>";
}

vltest::Answer html(const std::string& body) {
    return vltest::Answer{.body = body, .contentType = "text/html; charset=utf-8"};
}

// Sets up a site that is at once the product web site and the sign-in site, and undoes the
// settings afterwards. A test opens a page with open(), waits with loaded(), acts through click(),
// then reads what the opener, the site, the navigation stack and the stored token show. The opener
// and the site keep adding to their records for the whole test, so counts are taken before an
// action and compared after it.
class SettingsWebPageTest : public settingspages::SettingsPagesScene<vltest::ui::WebViewTest> {
  protected:
    // The members below are built before this body runs, so the site already has its port when its
    // address goes into the settings. The settings must be in place before a page is opened.
    SettingsWebPageTest() {
        defaults->setObject(FoursquareSignIn::kRedirectURLKey, pf::Value(kRedirect));
        defaults->setObject(FoursquareSignIn::kProductWebSiteKey, pf::Value(site.baseURL()));
        // The sign-in page is this machine's site: only its pages may lead to the redirect.
        defaults->setObject(FoursquareSignIn::kAuthorizeBaseURLKey, pf::Value(site.baseURL()));
        SettingsManager::setFoursquareAccessToken(std::nullopt);
        site.answer("/links", html(kLinksPage));
        // Any path without an answer of its own gets a page with that path as its heading, so
        // "/next", "/plain", "/elsewhere" and the help pages need no registration.
        site.answerOthers(
            [](const vltest::RecordedRequest& request) { return html(plainPage(request.path)); });
    }
    // Runs after each test, so every case is also held to the rule that the token never reaches a
    // log line. Only EXPECT can be used here, since gtest's fatal macros do not compile in a
    // destructor.
    ~SettingsWebPageTest() override {
        for (const std::string& line : logs.lines()) {
            EXPECT_EQ(line.find(kToken), std::string::npos) << line;
        }
        // The standard defaults and the stored token outlive the fixture; left in place, they
        // would point the next test at a port that is closed by then.
        defaults->removeObject(FoursquareSignIn::kRedirectURLKey);
        defaults->removeObject(FoursquareSignIn::kProductWebSiteKey);
        defaults->removeObject(FoursquareSignIn::kAuthorizeBaseURLKey);
        SettingsManager::setFoursquareAccessToken(std::nullopt);
    }

    // Returns as soon as the page is pushed, without waiting for the load. An absent back title
    // leaves the wording to the screen itself.
    std::shared_ptr<SettingsWebViewController> open(const std::string& url,
                                                    std::optional<std::string> back = "Share") {
        auto page = SettingsWebViewController::initWithTitle("Foursquare", url, back);
        push(page);
        return page;
    }
    ::testing::AssertionResult loaded(SettingsWebViewController& page) {
        // A finished load is not enough for a tap, so the view must also be ready for input. The
        // second function only supplies the failure text: the address it was stuck on.
        WebView& web = *page.webView();
        return waitUntil([&] { return !web.isLoading() && web.isReadyForInput(); },
                         [&] { return "still loading " + web.request().url().absoluteString(); });
    }
    // A tap on the page's element: the engine hands over no link without a gesture.
    void click(SettingsWebViewController& page, const std::string& id) {
        // Finds the element's centre in the page and adds the web view's place in the window. An
        // element at left 20, top 50, 280 wide and 40 high gives "160,70"; with the view at (0,
        // 64) the tap lands at (160, 134). The sum holds while one page unit is one point, which
        // the pages' device-width viewport provides.
        WebView& web = *page.webView();
        ASSERT_TRUE(waitUntilReadyForInput(web));
        std::string at = evaluate(web, "(function(){var r=document.getElementById('" + id +
                                           "').getBoundingClientRect();return Math.round(r.left+"
                                           "r.width/2)+','+Math.round(r.top+r.height/2);})()");
        size_t comma = at.find(',');
        // Without a comma there are no two numbers to cut out. A failed ASSERT leaves only this
        // function, so the calling test carries on and fails at its next wait.
        ASSERT_NE(comma, std::string::npos) << at;
        pf::Rect frame = web.convertRectToView(web.bounds(), nullptr);
        tap(*window,
            {frame.x + std::stod(at.substr(0, comma)), frame.y + std::stod(at.substr(comma + 1))});
    }
    // Matches the whole path and counts from the start of the test, so a caller that wants "one
    // more" must remember the earlier number.
    size_t requestsFor(const std::string& path) const {
        size_t count = 0;
        for (const auto& request : site.requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }
    // Compares addresses, so another screen of the same class does not pass for this one.
    bool onTop(const pf::ui::ViewController& screen) const {
        return navigation->topViewController() == &screen;
    }

    std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standard();
    vltest::HttpFixture site;
};

TEST_F(SettingsWebPageTest, StoreAndMailLinksGoToTheDesktopOnlyWithAHandlerAndThePageStays) {
    show(false);
    // An absent handedOver means that nothing may reach the opener.
    struct Case {
        const char* link;
        std::set<std::string> handlers;
        std::optional<std::string> handedOver;
        // A link the page lets the web view try, which fails there.
        std::optional<std::string> triedInstead = std::nullopt;
    } cases[] = {
        {"store", {"itms-apps", "mailto"}, "itms-apps://itunes.apple.com/app/id42"},
        {"mail", {"itms-apps", "mailto"}, "mailto:hello@example.com"},
        // Only the recipients, subject and body go: no file attached, no recipient hidden, no
        // header slipped into an address or the subject by a line break.
        {"mail-attach", {"mailto"}, "mailto:help@example.com?subject=Help"},
        {"mail-crlf", {"mailto"}, "mailto:help@example.com?subject=Hi%20%20Bcc%3A%20x"},
        {"store", {}, std::nullopt},
        {"mail", {"http", "https"}, std::nullopt},
        // A handler exists, but the scheme is not one the page may hand over.
        {"other",
         {"itms-apps", "mailto", "vorlin-unknown"},
         std::nullopt,
         "vorlin-unknown://somewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.link) + " with " + std::to_string(c.handlers.size()) +
                     " handlers");
        urlOpener->setOpenableSchemes(c.handlers);
        // Both records still hold the earlier cases' entries, so success is growth beyond these
        // numbers, not a particular size.
        size_t opened = urlOpener->openedURLs().size();
        size_t nextLoads = requestsFor("/next");
        auto page = open(site.url("/links"));
        ASSERT_TRUE(loaded(*page));
        click(*page, c.link);
        // A hand-over can be waited for directly. Its absence cannot, so the other branch taps a
        // second link and waits for that one's visible effect.
        if (c.handedOver) {
            ASSERT_TRUE(waitUntil([&] { return urlOpener->openedURLs().size() > opened; }));
            // The whole string is compared, so any extra parameter fails. In "mail-crlf" the
            // subject is "Hi", CR, LF, "Bcc: x": each of the two line-break characters becomes %20
            // and the colon %3A, and the cc and to values with breaks in them are gone altogether.
            EXPECT_EQ(urlOpener->openedURLs().back(), *c.handedOver);
        } else {
            // The engine may decide a link after one tapped later: the tried one must have
            // failed first, or its failure would cancel the next page's load.
            if (c.triedInstead) {
                WebView& web = *page->webView();
                ASSERT_TRUE(waitUntil([&] {
                    return web.request().url().absoluteString() == *c.triedInstead &&
                           !web.isLoading();
                }));
            }
            // The next link's load marks the tap before it as decided.
            click(*page, "next");
            // One more request for "/next" shows that the engine has moved past the first tap, so
            // the opener's count can be trusted to be final.
            ASSERT_TRUE(waitUntil([&] { return requestsFor("/next") > nextLoads; }));
            EXPECT_EQ(urlOpener->openedURLs().size(), opened);
        }
        ASSERT_TRUE(loaded(*page));
        // Checked only here, because the other cases have gone on to "/next" by their own second
        // tap.
        if (c.handedOver) {
            EXPECT_EQ(page->webView()->request().url().path(), "/links") << "the page stays";
        }
        EXPECT_TRUE(onTop(*page));
        // Back to the root without animation, so the next case starts from the same stack.
        navigation->popViewController(false);
        advance(1);
    }

    // The first address is put to the filter too.
    urlOpener->setOpenableSchemes({"itms-apps"});
    // No loaded() here, as this address is not a web page. The opener's list still ends in an
    // earlier case's entry, so the wait looks for the ending "id7" and not merely for a list with
    // something in it.
    auto store = open("itms-apps://itunes.apple.com/app/id7");
    ASSERT_TRUE(waitUntil([&] {
        return !urlOpener->openedURLs().empty() && urlOpener->openedURLs().back().ends_with("id7");
    }));
    EXPECT_TRUE(onTop(*store));
}

TEST_F(SettingsWebPageTest, OnlyTheConfiguredRedirectStoresATokenOrClosesARefusedSignIn) {
    show(false);
    // A page the site really serves, so these cases end in a finished load. It carries the same
    // token or error as the redirect would; only the address differs.
    const std::string elsewhere = site.url("/elsewhere");
    // An empty token and no token are different results: "" is stored and closes the page, while
    // nullopt means nothing was stored. When an error and a token come together, the token wins.
    struct Case {
        const char* name;
        std::string location;
        std::optional<std::string> token;
        bool closes;
    } cases[] = {
        {"token", std::string(kRedirect) + "#access_token=" + kToken, kToken, true},
        {"empty token", std::string(kRedirect) + "#access_token=", "", true},
        {"token on another host", elsewhere + "#access_token=" + kToken, std::nullopt, false},
        {"refused", std::string(kRedirect) + "?error=access_denied", std::nullopt, true},
        {"refused on another host", elsewhere + "?error=access_denied", std::nullopt, false},
        {"other error", std::string(kRedirect) + "?error=temporarily_unavailable", std::nullopt,
         false},
        {"error and token", std::string(kRedirect) + "?error=access_denied#access_token=" + kToken,
         kToken, true},
    };
    // Gives each case its own path, "/signin/0", "/signin/1" and so on, so no case can meet the
    // answer of another.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have stored one, which would pass for this case's result.
        SettingsManager::setFoursquareAccessToken(std::nullopt);
        const std::string path = "/signin/" + std::to_string(n++);
        site.answer(path, vltest::Answer{.status = 302, .headers = {{"Location", c.location}}});
        size_t backs = backSounds();
        auto page = open(site.url(path));
        // The local pointer keeps the controller alive after it is popped, so its web view can
        // still be asked for its address below.
        WebView& web = *page->webView();
        if (c.closes) {
            ASSERT_TRUE(waitUntil([&] { return !onTop(*page); },
                                  [&] { return web.request().url().absoluteString(); }));
            advance(1);
            EXPECT_EQ(backSounds(), backs + 1) << "closed with the back sound";
            // Only the root is left: the page closed itself and nothing else with it.
            EXPECT_EQ(navigation->viewControllers().size(), 1u);
            // The view's request still names the sign-in site, so the redirect was caught before
            // the view took it up.
            EXPECT_EQ(web.request().url().host(), "127.0.0.1") << "the redirect is never loaded";
        } else {
            // Drops the fragment, so "/elsewhere#access_token=..." is matched as "/elsewhere"
            // whether or not the view reports the fragment. With no '#', find gives npos and
            // substr keeps the whole address, query included.
            const std::string stem = c.location.substr(0, c.location.find('#'));
            ASSERT_TRUE(waitUntil(
                [&] {
                    return !web.isLoading() &&
                           web.request().url().absoluteString().starts_with(stem);
                },
                [&] { return web.request().url().absoluteString(); }));
            // Time for a late close or sound to show itself before the checks that neither
            // happened.
            advance(1);
            EXPECT_TRUE(onTop(*page)) << "the page stays";
            EXPECT_EQ(backSounds(), backs);
            navigation->popViewController(false);
            advance(1);
        }
        // Compared as optionals, so an empty stored token does not equal a missing one.
        EXPECT_EQ(SettingsManager::foursquareAccessToken(), c.token);
    }
}

// A page of another site (this machine, another port) the sign-in led to sends the view to the
// redirect with a token of its own, by script or by a redirect of its server: nothing stored.
TEST_F(SettingsWebPageTest, ARedirectThatAnotherSiteLeadsToStoresNothing) {
    show(false);
    // Same host as the sign-in site but another port, so a check by host name alone would take the
    // two for one.
    vltest::HttpFixture elsewhere;
    // Exactly the address that stores a token in the test above; here the outcome hangs only on
    // which site led to it.
    const std::string forged = std::string(kRedirect) + "#access_token=" + kToken;
    elsewhere.answer("/script", html("<!DOCTYPE html><html><body><script>location.href = '" +
                                     forged + "';</script></body></html>"));
    elsewhere.answer("/server", vltest::Answer{.status = 302, .headers = {{"Location", forged}}});
    site.answer("/signin", html(plainPage("Sign in")));
    struct Case {
        const char* name;
        std::string start;  // the address the page opens
        bool viaSignIn;     // reached from the sign-in page by a script navigation
    } cases[] = {
        {"script, led there by the sign-in page", site.url("/signin"), true},
        {"script, opened directly", elsewhere.url("/script"), false},
        {"server redirect, opened directly", elsewhere.url("/server"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsManager::setFoursquareAccessToken(std::nullopt);
        size_t backs = backSounds();
        auto page = open(c.start);
        WebView& web = *page->webView();
        // The script must run in the loaded sign-in page; run earlier, its navigation could be
        // lost to the first load. The path is then sign-in page, the other site's "/script",
        // redirect.
        if (c.viaSignIn) {
            ASSERT_TRUE(loaded(*page));
            web.evaluateJavaScript("location.href = '" + elsewhere.url("/script") + "';",
                                   [](const std::string&) {});
        }
        // The redirect's site does not exist: the ordinary load ends in a failure, on the page.
        // A token taken or the page closed ends the wait too, as the fault.
        const std::string stem = kRedirect;
        ASSERT_TRUE(waitUntil(
            [&] {
                // The view taking up the redirect's address is the expected end: it was treated as
                // an ordinary load.
                return (!web.isLoading() &&
                        web.request().url().absoluteString().starts_with(stem)) ||
                       SettingsManager::foursquareAccessToken() || !onTop(*page);
            },
            [&] { return web.request().url().absoluteString(); }));
        advance(1);
        EXPECT_TRUE(onTop(*page)) << "the page stays";
        EXPECT_EQ(backSounds(), backs);
        EXPECT_EQ(SettingsManager::foursquareAccessToken(), std::nullopt);
        navigation->popViewController(false);
        advance(1);
    }
}

TEST_F(SettingsWebPageTest, TheButtonsNameTheScreenBelowAndBackPlaysTheSound) {
    show(false);
    auto unnamed = open(site.url("/plain"), std::nullopt);
    EXPECT_EQ(unnamed->backButton()->title(), "  Back");
    EXPECT_EQ(unnamed->doneButton()->title(), "Done");
    EXPECT_TRUE(unnamed->webView()->scalesPageToFit());
    EXPECT_EQ(unnamed->webView()->frame(), unnamed->view().bounds());
    ASSERT_TRUE(loaded(*unnamed));
    size_t backs = backSounds();
    // Sends the action straight to the button, so this covers what the button does and not where
    // it lies on screen.
    unnamed->backButton()->btn().sendActionsForControlEvents(pf::ui::kControlEventTouchUpInside);
    advance(1);
    EXPECT_EQ(backSounds(), backs + 1);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    // Upright only on a phone; every way up on a tablet.
    auto rotating = SettingsWebViewController::initWithTitle("T", site.url("/plain"), "X");
    EXPECT_TRUE(
        rotating->shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation::Portrait));
    EXPECT_FALSE(rotating->shouldAutorotateToInterfaceOrientation(
        pf::ui::InterfaceOrientation::LandscapeLeft));
    // The idiom belongs to the device, not the screen, so it is switched only after the phone's
    // answers have been read.
    pf::ui::Device::setUserInterfaceIdiom(pf::ui::UserInterfaceIdiom::Pad);
    EXPECT_TRUE(rotating->shouldAutorotateToInterfaceOrientation(
        pf::ui::InterfaceOrientation::PortraitUpsideDown));
}

TEST_F(SettingsWebPageTest, HelpSearchAndTagsOpenTheirPagesBelowTheProductSite) {
    struct Case {
        // A function and not a ready screen, so that each idiom builds its own after show() has
        // set the scene up.
        std::function<std::shared_ptr<pf::ui::TableViewController>()> make;
        size_t section, row;
        const char* title;
        const char* path;
        const char* back;
        const char* event;
    } cases[] = {
        {[] { return HelpViewController::initWithStyle(pf::ui::TableViewStyle::Grouped); }, 0, 0,
         "FAQ", "/ios/faq.html", "  Help", "View FAQ Page"},
        {[] { return HelpViewController::initWithStyle(pf::ui::TableViewStyle::Grouped); }, 0, 1,
         "Instructions", "/ios/instructions.html", "  Help", "View Instructions Page"},
        {[] { return SearchSettingsViewController::initWithStyle(); }, 0, 0, "Search Tips",
         "/docs/search#ios", "  Search", "View Search Tips"},
        {[] { return TagsSettingsViewController::initWithStyle(); }, 1, 0, "Tagging Tips",
         "/docs/tags#ios", "  Tags", "View Tagging Tips"},
    };
    for (bool pad : {false, true}) {
        SCOPED_TRACE(idiomName(pad));
        show(pad);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title);
            auto screen = c.make();
            push(screen);
            tapRow(screen->tableView(), c.section, c.row);
            advance(1);
            // A plain pointer into the navigation stack, good only until the pop below. The cast
            // gives null if the row opened some other screen, which the next line catches.
            auto* page = dynamic_cast<SettingsWebViewController*>(navigation->topViewController());
            ASSERT_TRUE(page);
            EXPECT_EQ(page->title(), c.title);
            // The fragment is part of the address but is not sent to the server:
            // "/docs/search#ios" is requested as "/docs/search".
            EXPECT_EQ(page->webUrl(), site.baseURL() + c.path);
            EXPECT_EQ(page->backButton()->title(), c.back);
            EXPECT_EQ(events.names().back(), c.event);
            ASSERT_TRUE(loaded(*page));
            if (std::string(c.title) == "FAQ") {
                // At least one and not exactly one, since the count runs on over both idioms.
                EXPECT_GE(requestsFor("/ios/faq.html"), 1u);
                window->update();
                picture(*window, "help-faq-page-" + idiomName(pad));
            }
            navigation->popToRootViewController(false);
            advance(1);
        }
    }
}

// A page that cannot be reached says so and why instead of staying blank; one that loads
// says nothing.
TEST_F(SettingsWebPageTest, AHelpPageThatCannotBeLoadedSaysWhy) {
    // The server is closed when the lambda returns, leaving a well-formed address with a port that
    // nobody serves.
    const std::string goneURL = [] {
        vltest::HttpFixture gone;
        return gone.baseURL();
    }();
    struct Case {
        const char* what;
        // Hides the fixture's site only inside this struct; the table below still reads the
        // fixture's server.
        std::string site;
        std::vector<std::string> alerts;
    } cases[] = {
        {"served", site.baseURL(), {}},
        {"no server there",
         goneURL,
         {"Page Not Loaded | The page could not be loaded. Could not connect to the server."}},
    };
    show(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must be set before the row is tapped, as the page's address is built from it.
        defaults->setObject(FoursquareSignIn::kProductWebSiteKey, pf::Value(c.site));
        auto help = HelpViewController::initWithStyle(pf::ui::TableViewStyle::Grouped);
        push(help);
        tapRow(help->tableView(), 0, 1);
        advance(1);
        auto* page = dynamic_cast<SettingsWebViewController*>(navigation->topViewController());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->webUrl(), c.site + "/ios/instructions.html");
        // A page that fails has no finished load to wait for, so its alert is the signal instead.
        if (c.alerts.empty()) {
            ASSERT_TRUE(loaded(*page));
        } else {
            ASSERT_TRUE(waitUntil([&] { return !alertTexts().empty(); },
                                  [] { return std::string("no alert"); }));
        }
        // Gives an unwanted alert time to appear, without which the served case could pass too
        // early.
        advance(1);
        EXPECT_EQ(alertTexts(), c.alerts);
        if (!c.alerts.empty()) {
            window->update();
            picture(*window, "help-instructions-not-loaded-phone");
            EXPECT_TRUE(pf::ui::AlertPresentation::answer("OK"));
            advance(1);
            EXPECT_EQ(navigation->topViewController(), page) << "the page stays";
        }
        navigation->popToRootViewController(false);
        advance(1);
    }
}

}  // namespace

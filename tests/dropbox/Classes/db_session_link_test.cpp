// Linking a session: the scheme check, the service app or the web login, and which answers link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "dropbox/Classes/DBConnectController.h"
#include "dropbox/Classes/DBKeychain.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/URLOpener.h"
#include "tests/dropbox/Classes/LinkFlowHarness.h"
#include "tests/support/TempContainer.h"

namespace {

using vltest::LinkAppDelegate;
using vltest::LinkPresenter;
using vltest::linkState;

// Checks how DBSession links an app key: a request carrying a fresh state goes out through the URL
// opener or a presented web login, and the answer comes back through handleOpenURL. An answer
// links only while a link is pending and it carries that link's state or the mark added by
// markedLinkAnswer. The fixture replaces process-wide pieces (bundle info, opener, shared session,
// application delegate) and undoes this afterwards. Most tests start with link(), which returns
// the state of the request, and build their answers from it.
class DBSessionLinkTest : public ::testing::Test {
  protected:
    DBSessionLinkTest() {
        pf::Value::Dictionary info = pf::Bundle::builtInInfoDictionary();
        // The scheme is the second entry of the second URL type, so a lookup that stops at the
        // first type or the first scheme would miss it.
        info["CFBundleURLTypes"] = pf::Value::Array{
            pf::Value::Dictionary{{"CFBundleURLName", "other"},
                                  {"CFBundleURLSchemes", pf::Value::Array{"x"}}},
            pf::Value::Dictionary{{"CFBundleURLSchemes", pf::Value::Array{"vorlin", "db-appkey"}}}};
        // The call hands back the dictionary it replaces, which the destructor puts back.
        previousInfo = pf::Bundle::setMainInfoDictionary(info);
        pf::URLOpener::install(opener);
        pf::UserDefaults::standard()->setObject("DBWebBaseURL", "https://web.example");
        // The key must match the "db-appkey" scheme above, and the secret "abc" gives the digest
        // 9cd0d89d seen in the expected URLs.
        session = std::make_shared<DBSession>("appkey", "abc", "sandbox");
        DBSession::setSharedSession(session);
        pf::ui::Application::shared().setDelegate(&appDelegate);
    }
    // These settings outlive the fixture object, so each is undone here. The delegate is cleared
    // while appDelegate still exists, and pending links are dropped because they belong to the
    // class and not to one session.
    ~DBSessionLinkTest() override {
        pf::ui::Application::shared().setDelegate(nullptr);
        DBSession::setSharedSession(nullptr);
        DBSession::resetPendingLinks();
        pf::URLOpener::install(nullptr);
        pf::Bundle::setMainInfoDictionary(previousInfo);
        pf::ui::Device::reset();
        for (const auto& line : logs.lines()) {
            EXPECT_EQ(line.find("tok-1"), std::string::npos) << line;
            EXPECT_EQ(line.find("sec-1"), std::string::npos) << line;
        }
    }

    // Starts a link with the web login; the state its request carries.
    std::string link() {
        // Needs the opener's default of "https" only. Once "dbapi-1" can be opened, linking goes
        // to the opener and presents nothing to read a state from.
        session->linkFromController(&presenter);
        return linkState(presenter.presented.back()->url().absoluteString());
    }
    // answer("") still ends in "&state=", so it stands for an empty state, which is a different
    // case from no state at all.
    static std::string answer(const std::string& state, const std::string& rest = "") {
        return "db-appkey://1/connect?oauth_token=t&oauth_token_secret=s&uid=1" + rest +
               "&state=" + state;
    }

    // Returns the raw bytes, so two calls compare equal only if the stored file did not change. A
    // file that does not exist reads as an empty string.
    std::string keychainFile() const {
        std::ifstream in(container->libraryPath() + "/Keychains/keychain.plist", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    vltest::TempContainer container;
    pf::LogCapture logs;
    pf::Value::Dictionary previousInfo;
    // With "https" as the only scheme that opens, the service app counts as absent and tests get
    // the web login unless they widen the set.
    std::shared_ptr<pf::RecordingURLOpener> opener =
        std::make_shared<pf::RecordingURLOpener>(std::set<std::string>{"https"});
    std::shared_ptr<DBSession> session;
    LinkAppDelegate appDelegate;
    LinkPresenter presenter;
};

TEST_F(DBSessionLinkTest, SecretDigestIsTheTailOfTheSha1InHex) {
    // Checked by hand: SHA-1 "abc" ends 9cd0d89d; SHA-1 "secret2" ends 0bedafb0.
    EXPECT_EQ(DBSession::secretDigest("abc"), "9cd0d89d");
    // The tail is written as a number without padding: 0bedafb0 loses its leading zero and the
    // digest has seven digits.
    EXPECT_EQ(DBSession::secretDigest("secret2"), "bedafb0");
}

TEST_F(DBSessionLinkTest, SchemeComesFromTheAppKeyAndTheBundle) {
    EXPECT_EQ(session->appScheme(), "db-appkey");
    EXPECT_TRUE(session->appConformsToScheme());
    // "db-otherkey" is not in the bundle, so linking stops before either route: nothing is
    // presented and nothing is opened.
    auto other = std::make_shared<DBSession>("otherkey", "abc", "sandbox");
    EXPECT_FALSE(other->appConformsToScheme());
    other->linkFromController(&presenter);
    EXPECT_TRUE(presenter.presented.empty());
    EXPECT_TRUE(opener->openedURLs().empty());
    EXPECT_TRUE(
        logs.contains("[ERROR] dropbox client: unable to link; app isn't registered for "
                      "correct URL scheme (db-otherkey)"));
}

TEST_F(DBSessionLinkTest, ServiceAppGetsKeyDigestAndKnownUser) {
    // Once the service app's scheme can be opened, it is preferred to the web login.
    opener->setOpenableSchemes({"https", "dbapi-1"});
    struct Case {
        std::optional<std::string> user;
        std::string suffix;
    };
    std::set<std::string> states;
    // "unknown" is the id given to migrated tokens that had no user, so it is left out of the
    // request just like a missing id; only "77" adds "&u=77".
    for (const Case& c : {Case{std::nullopt, ""}, Case{"unknown", ""}, Case{"77", "&u=77"}}) {
        session->linkUserId(c.user, &presenter);
        std::string state = linkState(opener->openedURLs().back());
        EXPECT_EQ(state.size(), 32u);
        EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos);
        // The set keeps distinct values only, so a state used twice would leave fewer than three.
        states.insert(state);
        EXPECT_EQ(opener->openedURLs().back(),
                  "dbapi-1://1/connect?k=appkey&s=9cd0d89d" + c.suffix + "&state=" + state);
    }
    EXPECT_EQ(states.size(), 3u) << "a new state for every link";
    EXPECT_TRUE(presenter.presented.empty());
}

TEST_F(DBSessionLinkTest, WithoutTheServiceAppTheWebLoginIsPresented) {
    for (auto idiom : {pf::ui::UserInterfaceIdiom::Phone, pf::ui::UserInterfaceIdiom::Pad}) {
        pf::ui::Device::setUserInterfaceIdiom(idiom);
        session->linkUserId("77", &presenter);
        ASSERT_FALSE(presenter.presented.empty());
        const auto& login = presenter.presented.back();
        std::string state = linkState(login->url().absoluteString());
        EXPECT_EQ(state.size(), 32u);
        EXPECT_EQ(
            login->url().absoluteString(),
            "https://web.example/1/connect_login?k=appkey&s=9cd0d89d&easl=1&u=77&state=" + state);
        EXPECT_EQ(login->session(), session);
        EXPECT_EQ(login->rootController(), &presenter);
        EXPECT_EQ(login->title(), "Dropbox");
        EXPECT_TRUE(login->showsCancelButton());
        // The login is a form sheet on the Pad and not on the Phone; the other properties are the
        // same for both.
        EXPECT_EQ(presenter.formSheet.back(), idiom == pf::ui::UserInterfaceIdiom::Pad);
    }
    EXPECT_TRUE(opener->openedURLs().empty());
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find("abc"), std::string::npos) << "the secret never leaves: " << line;
    }
}

TEST_F(DBSessionLinkTest, OnlyAPendingLinkIsAnsweredAndOnlyOnce) {
    // This string hides the fixture's answer() inside the test. It has no state, and its token and
    // secret are the ones the destructor searches the log for.
    const std::string answer =
        "db-appkey://1/connect?oauth_token=tok-1&oauth_token_secret=sec-1"
        "&uid=42";
    // No link is pending yet. The result of handleOpenURL says whether the URL belongs to the
    // protocol, not whether it linked, so the state of the session and the keychain bytes are
    // checked separately.
    std::string before = keychainFile();
    EXPECT_TRUE(session->handleOpenURL(answer)) << "a forged answer still belongs to the protocol";
    EXPECT_FALSE(session->isLinked());
    EXPECT_EQ(keychainFile(), before);
    EXPECT_TRUE(logs.contains("[WARNING]"));

    std::string state = link();
    EXPECT_TRUE(session->handleOpenURL(answer + "&state=" + state));
    EXPECT_EQ(session->userIds(), std::vector<std::string>{"42"});
    EXPECT_EQ(session->credentialStoreForUserId("42")->accessToken(), "tok-1");
    std::string linked = keychainFile();
    EXPECT_NE(linked, before);

    // The first answer used up the state. A second one with the same state but user 43 is taken as
    // a protocol URL, yet it adds no user and writes nothing.
    EXPECT_TRUE(
        session->handleOpenURL("db-appkey://1/connect?oauth_token=t2&oauth_token_secret=s2"
                               "&uid=43&state=" +
                               state));
    EXPECT_EQ(session->userIds(), std::vector<std::string>{"42"});
    EXPECT_EQ(keychainFile(), linked);
}

TEST_F(DBSessionLinkTest, AnswersThatChangeNothing) {
    struct Case {
        const char* what;
        std::string url;
        // The expected result of handleOpenURL: false for another scheme or a version other than
        // 1, true for every other case here, even with an unknown path or missing values.
        bool belongs;
    };
    const std::vector<Case> cases = {
        {"another application", "db-other://1/connect?oauth_token=t&oauth_token_secret=s&uid=1",
         false},
        {"another version", "db-appkey://2/connect?oauth_token=t&oauth_token_secret=s&uid=1",
         false},
        {"another path", "db-appkey://1/elsewhere?oauth_token=t&oauth_token_secret=s&uid=1", true},
        {"no path", "db-appkey://1/", true},
        {"no token", "db-appkey://1/connect?oauth_token_secret=s&uid=1", true},
        {"empty secret", "db-appkey://1/connect?oauth_token=t&oauth_token_secret=&uid=1", true},
        {"no user", "db-appkey://1/connect?oauth_token=t&oauth_token_secret=s", true},
        {"cancel", "db-appkey://1/cancel", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A link is pending in every case, and those with a query get its correct state, so what
        // keeps them from linking is the defect named in the case.
        std::string state = link();
        EXPECT_EQ(session->handleOpenURL(c.url + "&state=" + state), c.belongs);
        EXPECT_FALSE(session->isLinked());
        // Refused answers can leave the link pending, so it is dropped before the next case.
        DBSession::resetPendingLinks();
    }
}

TEST_F(DBSessionLinkTest, APendingLinkEndsWithCancelOrAfterTenMinutes) {
    // Replaces the running clock, so that minutes pass by advance() without waiting.
    pf::ScopedManualClock clock;
    std::string state = link();
    // Cancel needs no state to end the link; afterwards even the right state no longer links.
    EXPECT_TRUE(session->handleOpenURL("db-appkey://1/cancel"));
    EXPECT_TRUE(session->handleOpenURL(answer(state)));
    EXPECT_FALSE(session->isLinked()) << "cancel ended the link";

    state = link();
    // The limit lies between the two times tried: 601 seconds is too late, 599 still links.
    // Exactly 600 is not covered.
    clock->advance(601);
    EXPECT_TRUE(session->handleOpenURL(answer(state)));
    EXPECT_FALSE(session->isLinked()) << "too late";

    state = link();
    clock->advance(599);
    // This session never started a link itself. The pending link is found by app key, so an answer
    // reaches any session of that key.
    auto second = std::make_shared<DBSession>("appkey", "abc", "sandbox");
    EXPECT_TRUE(second->handleOpenURL(answer(state))) << "a link is pending for the app key";
    EXPECT_TRUE(second->isLinked());
}

// Any page can open the application's scheme: only the answer to this link's own request
// links, and another one does not spoil the link for the real answer.
TEST_F(DBSessionLinkTest, OnlyAnAnswerWithTheLinksStateLinks) {
    // Starting a second link replaces the first, whose state is then refused like a made-up one.
    std::string earlier = link();
    std::string state = link();
    ASSERT_NE(earlier, state);
    struct Case {
        const char* what;
        std::string url;
    };
    // The near misses have 31 and 33 characters against the real 32, so a comparison by prefix in
    // either direction would fail here.
    const std::vector<Case> cases = {
        {"no state", "db-appkey://1/connect?oauth_token=t&oauth_token_secret=s&uid=1"},
        {"empty state", answer("")},
        {"another state", answer(std::string(32, '0'))},
        {"an earlier link's state", answer(earlier)},
        {"a prefix of the state", answer(state.substr(0, 31))},
        {"state and more", answer(state + "0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(session->handleOpenURL(c.url));
        EXPECT_FALSE(session->isLinked());
        EXPECT_TRUE(
            logs.contains("[WARNING] dropbox client: ignoring a link answer without the "
                          "state of the pending link"));
    }
    // None of the refusals above ended the link, so the real answer still works.
    EXPECT_TRUE(session->handleOpenURL(answer(state)));
    EXPECT_EQ(session->userIds(), std::vector<std::string>{"1"});
}

// The in-app login page marks its answer, which the service sends without a state; the mark
// links one answer of this link, through any later session of the app key, and nothing else.
TEST_F(DBSessionLinkTest, TheLoginPagesMarkLinksItsAnswerOnce) {
    pf::ScopedManualClock clock;
    // Has no state, so only a mark can make it link.
    const std::string plain = "db-appkey://1/connect?oauth_token=t&oauth_token_secret=s&uid=1";
    EXPECT_FALSE(session->markedLinkAnswer(plain)) << "no link pending";
    EXPECT_FALSE(session->isLinkPending());

    std::string earlierState = link();
    std::optional<std::string> earlier = session->markedLinkAnswer(plain);
    ASSERT_TRUE(earlier);
    std::string state = link();
    EXPECT_TRUE(session->isLinkPending());
    // A marker the page wrote itself never travels on.
    std::optional<std::string> marked = session->markedLinkAnswer(plain + "&login_marker=0");
    ASSERT_TRUE(marked);
    std::string marker;
    size_t markers = 0;
    // Counting the parameters shows that the page's own "login_marker=0" was removed. Had the real
    // mark only been appended after it, there would be two.
    for (const auto& [name, value] : pf::URL::parse(*marked)->queryItems()) {
        if (name == "login_marker") {
            marker = value;
            ++markers;
        }
    }
    ASSERT_EQ(markers, 1u) << *marked;
    EXPECT_TRUE(marked->starts_with(plain + "&login_marker=")) << *marked;
    EXPECT_NE(marker, "0");
    EXPECT_EQ(marker.find(state), std::string::npos) << "the marker is not the request's state";
    EXPECT_EQ(marker.find(earlierState), std::string::npos);

    struct Case {
        const char* what;
        std::string url;
    };
    // A mark counts only whole, only for the current link and only under its own parameter name:
    // sent as the state it is refused. All five leave the link pending for the real answer below.
    const std::vector<Case> refused = {
        {"an earlier link's mark", *earlier},
        {"an empty mark", plain + "&login_marker="},
        {"a prefix of the mark", plain + "&login_marker=" + marker.substr(0, marker.size() - 1)},
        {"the mark and more", plain + "&login_marker=" + marker + "0"},
        {"the mark as the state", plain + "&state=" + marker},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(session->handleOpenURL(c.url));
        EXPECT_FALSE(session->isLinked());
    }
    // However late within the link's time, by a session made afterwards, as the sync screen.
    clock->advance(599);
    auto later = std::make_shared<DBSession>("appkey", "abc", "sandbox");
    EXPECT_TRUE(later->handleOpenURL(*marked));
    EXPECT_EQ(later->userIds(), std::vector<std::string>{"1"});
    EXPECT_FALSE(session->isLinkPending()) << "the answer ended the link";

    // Unlinking first makes the last check meaningful; otherwise the session would still be linked
    // from the first answer.
    later->unlinkAll();
    EXPECT_TRUE(later->handleOpenURL(*marked));
    EXPECT_FALSE(later->isLinked()) << "once only";
}

TEST_F(DBSessionLinkTest, ParseURLParamsUnescapesValuesOnly) {
    // The name "a%20b" stays escaped while "x%20y" becomes "x y", and an empty value is kept as an
    // empty string instead of being dropped.
    pf::Value::Dictionary expected{{"a%20b", "x y"}, {"uid", "1"}, {"e", ""}};
    EXPECT_EQ(DBSession::parseURLParams("a%20b=x%20y&uid=1&e="), expected);
}

}  // namespace

// The share screen where the web engine runs: opened from the reader's share button, and the
// check-in's sign-in: "Login" pushes the sign-in page at the exact address; a fake authorize page
// on loopback redirects to the configured https address, which is caught before it loads and hands
// the token to the keychain stand-in; the same fragment on another host stores nothing; no log line
// holds the token.
#include <algorithm>
#include <memory>
#include <string>

#include "main_share_scene.h"
#include "platform/foundation/Log.h"
#include "platform/ui/SystemSound.h"
#include "screens/entry/EntryDisplayManagingController.h"
#include "screens/settings/FoursquareSignIn.h"
#include "screens/settings/SettingsWebViewController.h"
#include "tests/support/ui/WebViewTest.h"

using pf::Value;

namespace {

constexpr const char* kToken = "tok3nF0ursquare5ecret";
constexpr const char* kRedirect = "https://journal.example/signed-in";

class ShareWebTest : public sheetstest::SheetsSceneOf<vltest::ui::WebViewTest> {
  protected:
    explicit ShareWebTest(bool pad = false) : SheetsSceneOf(pad, false) {
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject(CaptureSettings::kFoursquareClientIDKey,
                            Value("R2K7WZ4N9QF3T8XB1MJ6HC5VD0LP2YGS7AE4UK9NW3TQ8ZRM"));
        defaults->setObject(FoursquareSignIn::kAuthorizeBaseURLKey, Value(page.baseURL()));
        defaults->setObject(FoursquareSignIn::kRedirectURLKey, Value(kRedirect));
        SettingsManager::setFoursquareAccessToken(std::nullopt);
        // The authorize page sends the browser on at once, to `target` with the token.
        page.answer("/oauth2/authorize", [this](const vltest::RecordedRequest&) {
            return vltest::Answer{.body = "<html><body>Signing in<script>location.replace(" +
                                          quoted(target) + ");</script></body></html>",
                                  .contentType = "text/html"};
        });
        page.answer("/elsewhere", vltest::Answer{.body = "<html><body>Elsewhere</body></html>",
                                                 .contentType = "text/html"});
    }

    static std::string quoted(const std::string& text) { return "'" + text + "'"; }

    // Opens the share screen, answers the offer with "Login" and returns the page pushed.
    std::shared_ptr<SettingsWebViewController> signIn() {
        shell.sendEntryForUUID(
            addEntry({.location = Value::Dictionary{{"Place Name", Value("Cafe")},
                                                    {"Foursquare ID", Value("v1")}}}));
        settle();
        auto share = sheetRoot<MainShareViewController>();
        EXPECT_TRUE(share);
        if (!share) {
            return nullptr;
        }
        tapRow(share->tableView(), {1, 1});
        EXPECT_TRUE(pf::ui::AlertPresentation::answer("Login"));
        settle();
        auto shown = sheet();
        EXPECT_TRUE(shown && shown->viewControllers().size() == 2);
        if (!shown || shown->viewControllers().size() != 2) {
            return nullptr;
        }
        return std::dynamic_pointer_cast<SettingsWebViewController>(
            shown->viewControllers().back());
    }

    // The reader's share button, with the reader pushed (phone) or filling the split view's
    // second pane (tablet): the share screen comes over it, and copy closes it.
    void readerShares() {
        bindEntryReader(shell.screens().bindings());
        std::string uuid = addEntry({.text = "Read me"});
        auto reader = std::dynamic_pointer_cast<EntryDisplayManagingController>(
            shell.screens().makeEntryReader("Entry"));
        ASSERT_TRUE(reader);
        reader->updateControllerWithEntry(row(uuid));
        if (pad()) {
            split->setViewControllers({navigation, reader});
        } else {
            navigation->pushViewController(reader, false);
        }
        settle();
        // The send sound is the share screen's, once.
        SettingsManager::setShouldPlaySoundEffects(true);
        auto sounds = std::make_shared<pf::ui::SystemSoundRecorder>();
        pf::ui::SystemSound::installRecorder(sounds);
        tapView(*reader->shareButton);
        settle();
        pf::ui::SystemSound::installRecorder(nullptr);
        EXPECT_EQ(std::count_if(sounds->plays.begin(), sounds->plays.end(),
                                [](const pf::ui::SystemSoundRecorder::Play& play) {
                                    return play.path.find("vorlin-027-De") != std::string::npos;
                                }),
                  1);
        auto share = sheetRoot<MainShareViewController>();
        ASSERT_TRUE(share);
        ASSERT_TRUE(share->entry());
        EXPECT_EQ(share->entry()->uuid(), uuid);
        picture(*window, pad() ? "tablet-reader-share" : "phone-reader-share");
        tapRow(share->tableView(), {0, 1});
        EXPECT_EQ(pasteboard->writes(), std::vector<std::string>{"string:Read me"});
        EXPECT_FALSE(sheet());
        navigation->setViewControllers({root}, false);
        settle();
    }

    std::string target;
    // After what its script reads, so that it stops serving first.
    vltest::HttpFixture page;
};

class ShareWebTabletTest : public ShareWebTest {
  protected:
    ShareWebTabletTest() : ShareWebTest(true) {}
};

TEST_F(ShareWebTest, TheRedirectHandsTheTokenToTheKeychain) {
    pf::LogCapture log;
    target = std::string(kRedirect) + "#access_token=" + kToken;
    auto signInPage = signIn();
    ASSERT_TRUE(signInPage);
    EXPECT_EQ(signInPage->title(), "Foursquare");
    EXPECT_EQ(signInPage->backText(), std::optional<std::string>("Share"));
    EXPECT_EQ(signInPage->webUrl(),
              page.baseURL() +
                  "/oauth2/authorize?client_id=R2K7WZ4N9QF3T8XB1MJ6HC5VD0LP2YGS7AE4UK9NW3TQ8ZRM"
                  "&response_type=token&redirect_uri=https%3A%2F%2Fjournal.example%2Fsigned-in");
    ASSERT_TRUE(waitUntil([] { return SettingsManager::foursquareAccessToken().has_value(); }));
    EXPECT_EQ(SettingsManager::foursquareAccessToken(), std::optional<std::string>(kToken));
    // The page goes back to the share screen.
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->viewControllers().size() == 1; }));
    picture(*window, "phone-signed-in-share");
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    }
    EXPECT_EQ(page.requestCount(), 1u) << "the redirect is never loaded";
}

TEST_F(ShareWebTest, TheSameFragmentElsewhereStoresNothing) {
    // Another host (a name, not the address) on the same fake.
    target =
        "http://localhost:" + std::to_string(page.port()) + "/elsewhere#access_token=" + kToken;
    auto signInPage = signIn();
    ASSERT_TRUE(signInPage);
    picture(*window, "phone-sign-in-page");
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& request : page.requests()) {
            if (request.path == "/elsewhere") {
                return true;
            }
        }
        return false;
    }));
    ASSERT_TRUE(waitUntil([&] { return !signInPage->webView()->isLoading(); }));
    EXPECT_EQ(SettingsManager::foursquareAccessToken(), std::nullopt);
    EXPECT_EQ(sheet()->viewControllers().size(), 2u) << "the page stays";
}

TEST_F(ShareWebTest, TheReadersShareButtonOpensTheShareScreen) {
    readerShares();
}

TEST_F(ShareWebTabletTest, TheReadersShareButtonOpensTheShareScreen) {
    readerShares();
}

TEST_F(ShareWebTabletTest, TheSignInPageOverTheSplitView) {
    target = "http://localhost:" + std::to_string(page.port()) + "/elsewhere";
    auto signInPage = signIn();
    ASSERT_TRUE(signInPage);
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& request : page.requests()) {
            if (request.path == "/elsewhere") {
                return true;
            }
        }
        return false;
    }));
    ASSERT_TRUE(waitUntil([&] { return !signInPage->webView()->isLoading(); }));
    picture(*window, "tablet-sign-in-page");
    EXPECT_EQ(SettingsManager::foursquareAccessToken(), std::nullopt);
}

}  // namespace

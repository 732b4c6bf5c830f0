// The app-folder migration: the one-time probe, its settings and the screen's decisions.
#include "VLCore/Sync/DropboxAppFolderMigrator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "VLCore/Sync/DropboxRegistration.h"
#include "dropbox/Classes/DBKeychain.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/URLOpener.h"
#include "tests/support/TempContainer.h"

namespace {

using pf::Value;
using View = DropboxMigratorScreen::View;

// Takes the place of the real screen. Calls whose order matters go into events, while view
// visibility and error text keep just their latest value, so a test compares the sequence of
// alert, login and dismiss separately from the final look.
struct RecordingScreen : DropboxMigratorScreen {
    std::vector<std::string> events;
    std::map<View, bool> hidden;
    std::string errorText;
    std::vector<std::shared_ptr<DBConnectController>> logins;

    void presentLoginController(std::shared_ptr<DBConnectController> login, bool) override {
        logins.push_back(std::move(login));
        events.push_back("login");
    }
    void hideProgressOverlay() override { events.push_back("hide overlay"); }
    // Not added to events: tests ask which views ended up visible through shown(), and the order
    // in which they were switched does not matter.
    void setViewHidden(View view, bool h) override { hidden[view] = h; }
    void setErrorText(const std::string& text) override { errorText = text; }
    void showAlert(const std::string& title, const std::string& message,
                   const std::string& button) override {
        events.push_back("alert " + title + " | " + message + " | " + button);
    }
    // Runs the completion at once instead of after an animation, so the fixture's completions
    // counter is already up to date when the migrator's call returns.
    void dismiss(std::function<void()> completion) override {
        events.push_back("dismiss");
        completion();
    }
    // Lists the views last set to not hidden, in the map's key order. A view that was never set is
    // left out too, so an empty result means either that everything is hidden or that nothing was
    // touched yet.
    std::vector<View> shown() const {
        std::vector<View> out;
        for (const auto& [view, h] : hidden) {
            if (!h) {
                out.push_back(view);
            }
        }
        return out;
    }
};

Value::Dictionary user(const char* id) {
    return {{"kDBDropboxUserId", id},
            {"kOAuthKitCredentialAccessToken", "tok"},
            {"kOAuthKitCredentialAccessTokenSecret", "sec"}};
}

// An empty users array gives an item with the right key and version but nobody linked, which the
// probe has to tell from a real link.
Value::Dictionary version2(const char* appKey, Value::Array users) {
    return {{"kOAuthKitCredentialConsumerKey", appKey},
            {"DBCredentialVersion", 2},
            {"kDBDropboxUserCredentials", std::move(users)}};
}

class DropboxAppFolderMigratorTest : public ::testing::Test {
  protected:
    DropboxAppFolderMigratorTest() {
        // Test keys go in as settings before a test body runs, so an item stored under "legacykey"
        // belongs to the legacy registration and one under "folderkey" to the app folder.
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject("DropboxLegacyAppKey", "legacykey");
        defaults->setObject("DropboxLegacyAppSecret", "legacysecret");
        defaults->setObject("DropboxAppKey", "folderkey");
        defaults->setObject("DropboxAppSecret", "foldersecret");
        Value::Dictionary info = pf::Bundle::builtInInfoDictionary();
        // The scheme is "db-" followed by the app-folder key set above, the same string the tests
        // later expect from appScheme(). Changing one without the other breaks the linking tests.
        info["CFBundleURLTypes"] =
            Value::Array{Value::Dictionary{{"CFBundleURLSchemes", Value::Array{"db-folderkey"}}}};
        previousInfo = pf::Bundle::setMainInfoDictionary(info);
        pf::URLOpener::install(opener);
        migrator.setScreen(&screen);
    }
    // The shared session, pending links, URL opener and main info dictionary belong to the process
    // and not to the fixture, so what one test leaves there would reach the next.
    ~DropboxAppFolderMigratorTest() override {
        DBSession::setSharedSession(nullptr);
        DBSession::resetPendingLinks();
        pf::URLOpener::install(nullptr);
        pf::Bundle::setMainInfoDictionary(previousInfo);
    }
    // Returns the raw bytes, or an empty string when the file does not exist, so a comparison
    // before and after also works while nothing has been stored.
    std::string keychainFile() const {
        std::ifstream in(container->libraryPath() + "/Keychains/keychain.plist", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A fresh settings file, as after the application's settings were reset.
    void resetSettings() {
        auto defaults = pf::UserDefaults::standard();
        // Only the migration flag and the two older credential stores go. The keychain item and
        // the registration keys stay, and that mix is what the probe meets after a settings reset.
        for (const char* key : {kNeedsDropboxAppFolderMigration, "kDBDropboxSavedCredentialsKey",
                                "kDBDropboxSavedCredentials"}) {
            defaults->removeObject(key);
        }
    }

    // Declared first, so it exists before the other members and before the constructor body writes
    // settings, and is destroyed after them all.
    vltest::TempContainer container;
    pf::LogCapture logs;
    Value::Dictionary previousInfo;
    std::shared_ptr<pf::RecordingURLOpener> opener =
        std::make_shared<pf::RecordingURLOpener>(std::set<std::string>{"https"});
    RecordingScreen screen;
    int completions = 0;
    // Declared after completions, the counter its callback raises through this.
    DropboxAppFolderMigrator migrator{"DropboxMigratorView", [this] { ++completions; }};
};

TEST_F(DropboxAppFolderMigratorTest, RegistrationsAreSettingsWithShippedDefaults) {
    EXPECT_EQ(DropboxRegistration::legacy().appKey, "legacykey");
    EXPECT_EQ(DropboxRegistration::appFolder().appSecret, "foldersecret");
    EXPECT_EQ(DropboxRegistration::legacy().root, "dropbox");
    EXPECT_EQ(DropboxRegistration::appFolder().root, "sandbox");
    auto defaults = pf::UserDefaults::standard();
    for (const char* key :
         {"DropboxLegacyAppKey", "DropboxLegacyAppSecret", "DropboxAppKey", "DropboxAppSecret"}) {
        // Removing the settings, not emptying them, is what brings out the built-in values checked
        // below.
        defaults->removeObject(key);
    }
    EXPECT_EQ(DropboxRegistration::legacy().appKey, "t6n1rx9vq3ke7wd");
    EXPECT_EQ(DropboxRegistration::legacy().appSecret, "f2j8zc5mh0ua4yg");
    EXPECT_EQ(DropboxRegistration::appFolder().appKey, "k8v2mq7xr4bz1sn");
    EXPECT_EQ(DropboxRegistration::appFolder().appSecret, "p3w9tj6yc2hd8fl");
}

TEST_F(DropboxAppFolderMigratorTest, ProbeReadsWithoutChangingAnything) {
    struct Case {
        const char* what;
        std::function<void()> store;
        bool linked;
    };
    const std::vector<Case> cases = {
        {"nothing stored", [] {}, false},
        {"legacy item", [] { DBKeychain::setCredentials(version2("legacykey", {user("1")})); },
         true},
        {"legacy item without users", [] { DBKeychain::setCredentials(version2("legacykey", {})); },
         false},
        {"legacy version 1",
         [] {
             // Version 1 keeps one token pair at the top level and has no list of users, yet it
             // counts as linked.
             DBKeychain::setCredentials({{"kOAuthKitCredentialConsumerKey", "legacykey"},
                                         {"DBCredentialVersion", 1},
                                         {"kOAuthKitCredentialAccessToken", "tok"},
                                         {"kOAuthKitCredentialAccessTokenSecret", "sec"}});
         },
         true},
        {"app-folder item", [] { DBKeychain::setCredentials(version2("folderkey", {user("1")})); },
         false},
        {"older settings store",
         [] {
             pf::UserDefaults::standard()->setObject(
                 "kDBDropboxSavedCredentialsKey",
                 Value::Dictionary{{"kOAuthKitCredentialConsumerKey", "legacykey"},
                                   {"kOAuthKitCredentialAccessToken", "tok"},
                                   {"kOAuthKitCredentialAccessTokenSecret", "sec"}});
         },
         true},
        {"older multi-user store",
         [] {
             pf::UserDefaults::standard()->setObject(
                 "kDBDropboxSavedCredentials",
                 Value::Dictionary{{"kOAuthKitCredentialConsumerKey", "legacykey"},
                                   {"kDBDropboxUserCredentials", Value::Array{user("2")}}});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both stores are emptied before each case. An item left by the case before could
        // otherwise answer for this one, for instance a legacy item in a case that expects false.
        DBKeychain::deleteCredentials();
        resetSettings();
        c.store();
        // Taken after the case has stored its data and before the probe. Equal bytes afterwards
        // show that looking for a link neither rewrote nor removed the credentials.
        std::string keychain = keychainFile();
        auto settings = pf::UserDefaults::standard()->object("kDBDropboxSavedCredentialsKey");
        EXPECT_EQ(DropboxAppFolderMigrator::legacyRegistrationIsLinked(), c.linked);
        EXPECT_EQ(keychainFile(), keychain);
        EXPECT_EQ(pf::UserDefaults::standard()->object("kDBDropboxSavedCredentialsKey"), settings);
    }
}

TEST_F(DropboxAppFolderMigratorTest, TheProbeRunsOnce) {
    DBKeychain::setCredentials(version2("legacykey", {user("1")}));
    // A missing flag reads as false, so before the probe has run the answer is no even with a
    // legacy item in place.
    EXPECT_FALSE(DropboxAppFolderMigrator::needsMigration());
    DropboxAppFolderMigrator::doImportantStuffBeforeOtherDropboxCodeRuns();
    EXPECT_TRUE(DropboxAppFolderMigrator::needsMigration());

    // The shared session of the app folder replaces the legacy item at start-up.
    DBSession folder("folderkey", "foldersecret", "sandbox");
    // This puts the app folder's item where the legacy one was. A second look at the keychain
    // would now find no legacy link and turn the flag to false, so a flag that stays true shows
    // the first answer was kept.
    folder.updateAccessToken("tok", "sec", "9");
    std::string keychain = keychainFile();
    DropboxAppFolderMigrator::doImportantStuffBeforeOtherDropboxCodeRuns();
    EXPECT_TRUE(DropboxAppFolderMigrator::needsMigration());
    EXPECT_EQ(keychainFile(), keychain);
}

TEST_F(DropboxAppFolderMigratorTest, ANeverLinkedUserNeedsNoMigration) {
    DropboxAppFolderMigrator::doImportantStuffBeforeOtherDropboxCodeRuns();
    // needsMigration() gives false both before a probe and after one that found nothing. Only the
    // presence of the key tells the two apart.
    EXPECT_TRUE(pf::UserDefaults::standard()->contains(kNeedsDropboxAppFolderMigration));
    EXPECT_FALSE(DropboxAppFolderMigrator::needsMigration());
}

TEST_F(DropboxAppFolderMigratorTest, AnAppFolderItemSurvivesAProbeWithFreshSettings) {
    DBSession folder("folderkey", "foldersecret", "sandbox");
    folder.updateAccessToken("tok", "sec", "9");
    // With the flag gone the probe runs again, this time with the app folder's own item in the
    // keychain.
    resetSettings();
    DropboxAppFolderMigrator::doImportantStuffBeforeOtherDropboxCodeRuns();
    EXPECT_FALSE(DropboxAppFolderMigrator::needsMigration());
    // A new session object has to get its link from what is stored, so this fails if the probe
    // removed or damaged the item.
    EXPECT_TRUE(DBSession("folderkey", "foldersecret", "sandbox").isLinked());
}

TEST_F(DropboxAppFolderMigratorTest, LaterKeepsTheFlag) {
    pf::UserDefaults::standard()->setBool(kNeedsDropboxAppFolderMigration, true);
    migrator.later();
    // The order counts: the alert comes before the dismissal, whose completion then raises the
    // counter to 1. Closing the screen below raises it to 2, and neither clears the flag.
    EXPECT_EQ(screen.events,
              (std::vector<std::string>{
                  "alert Dropbox sync disabled | We can't sync with Dropbox until your journal is "
                  "moved. Enable Dropbox sync in Settings when you are ready to move it. | Ok",
                  "dismiss"}));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(DropboxAppFolderMigrator::needsMigration());
    migrator.close();
    EXPECT_EQ(completions, 2);
}

TEST_F(DropboxAppFolderMigratorTest, CompletionSwitchesTheSessionAndClearsTheSettings) {
    auto defaults = pf::UserDefaults::standard();
    defaults->setBool(kNeedsDropboxAppFolderMigration, true);
    for (const char* key :
         {"remoteEntriesPath", "DropboxFullAccessTokens", "DropboxAppFolderAccessTokens"}) {
        // The values are plain strings whatever the real settings hold, since the test looks only
        // at whether the keys are still present.
        defaults->setObject(key, "old");
    }
    // A session of the old registration is in place, so the scheme and root checked below can come
    // only from a replacement.
    DBSession::setSharedSession(std::make_shared<DBSession>("legacykey", "x", "dropbox"));
    migrator.handleCompletion();
    for (const char* key :
         {"remoteEntriesPath", "DropboxFullAccessTokens", "DropboxAppFolderAccessTokens"}) {
        EXPECT_FALSE(defaults->contains(key)) << key;
    }
    // The flag must stay stored as false. If it were removed, the next start would probe again, as
    // it does after a settings reset.
    EXPECT_TRUE(defaults->contains(kNeedsDropboxAppFolderMigration));
    EXPECT_FALSE(DropboxAppFolderMigrator::needsMigration());
    ASSERT_TRUE(DBSession::sharedSession());
    EXPECT_EQ(DBSession::sharedSession()->appScheme(), "db-folderkey");
    EXPECT_EQ(DBSession::sharedSession()->root(), "sandbox");
    EXPECT_EQ(screen.shown(), std::vector<View>{View::Success});
}

TEST_F(DropboxAppFolderMigratorTest, TheScreenLinksTheAppFolderOrCompletesAtOnce) {
    pf::UserDefaults::standard()->setBool(kNeedsDropboxAppFolderMigration, true);
    migrator.viewDidLoad();
    EXPECT_EQ(screen.shown(), std::vector<View>{View::Introduction});
    EXPECT_TRUE(screen.logins.empty()) << "not linked: the user starts the link";

    migrator.link();
    ASSERT_EQ(screen.logins.size(), 1u);
    auto shared = DBSession::sharedSession();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->appScheme(), "db-folderkey");
    // The login works on the very session that is shared, so the tokens it receives need no
    // copying to reach the rest of the application.
    EXPECT_EQ(screen.logins[0]->session(), shared);
    std::string state;
    // The reply has to carry the state value of this login's own address, so it is picked out of
    // the query and put into the callback URL below.
    for (const auto& [name, value] : screen.logins[0]->url().queryItems()) {
        state = name == "state" ? value : state;
    }
    EXPECT_TRUE(shared->handleOpenURL(
        "db-folderkey://1/connect?oauth_token=t&oauth_token_secret=s&uid=5&state=" + state));
    EXPECT_TRUE(DropboxAppFolderMigrator::needsMigration());

    RecordingScreen next;
    // Plays the screen opened a second time. The link alone left the flag set; loading with a
    // linked shared session completes the migration without another login.
    DropboxAppFolderMigrator again("DropboxMigratorView", [] {});
    again.setScreen(&next);
    again.viewDidLoad();
    EXPECT_FALSE(DropboxAppFolderMigrator::needsMigration());
    EXPECT_EQ(next.shown(), std::vector<View>{View::Success});
    EXPECT_TRUE(next.logins.empty());
}

TEST_F(DropboxAppFolderMigratorTest, StartMigrationLinksWhenNotLinked) {
    migrator.startMigration();
    ASSERT_EQ(screen.logins.size(), 1u);
    EXPECT_EQ(DBSession::sharedSession()->appScheme(), "db-folderkey");
    EXPECT_TRUE(screen.shown().empty()) << "nothing completed";
}

TEST_F(DropboxAppFolderMigratorTest, ShowViewAndErrors) {
    struct Case {
        int view;
        std::vector<View> shown;
    };
    // Numbers 0, 1 and 2 select a view, while 3 and -1 select none and hide all of them. Three
    // entries in hidden show that a call sets each view, so the one shown before does not linger.
    for (const Case& c : {Case{0, {View::Introduction}}, Case{1, {View::Error}},
                          Case{2, {View::Success}}, Case{3, {}}, Case{-1, {}}}) {
        screen.events.clear();
        migrator.showView(c.view);
        EXPECT_EQ(screen.shown(), c.shown) << c.view;
        EXPECT_EQ(screen.hidden.size(), 3u);
        EXPECT_EQ(screen.events, std::vector<std::string>{"hide overlay"});
    }
    migrator.handleDropboxError(pf::Error("DBServiceErrorDomain", 503, "Service unavailable"));
    EXPECT_EQ(screen.errorText, "Error code:503\nService unavailable");
    EXPECT_EQ(screen.shown(), std::vector<View>{View::Error});
}

}  // namespace

// A storage service that takes the device's access away, end to end against the fakes on
// 127.0.0.1: sync stops once with one alert, keeps the link and the sync state, sends nothing
// more, and either links the same user again from the sync settings and carries on where it
// was, or, left for later, alerts again after a restart.
#include <gtest/gtest.h>

#include "screens/settings/DBConnectViewController.h"
#include "tests/screens/settings/SyncScene.h"
#include "widgets/VLNavigationController.h"

namespace {

// Drives a fake storage service and the real shell through a revoked access token, once leaving
// the alert for later and once linking again. Both tests run the same sequence: putRemoteEntry
// seeds the service, show brings up the shell, syncedWith links and waits for the download, and
// refuse revokes the token and waits for the alert. The helpers observe from outside, through the
// service's recorded requests, the files on disk and the alerts shown. The order matters, because
// refuse uses the running sync engine that syncedWith leaves behind.
class RevokedTokenTest : public synctest::SyncScene {
  protected:
    // An entry as another device wrote it, in the fake's copy of the journal; its identifier.
    std::string putRemoteEntry(const std::string& text) {
        pf::Error error;
        // The entry is saved through a scratch journal package, so the bytes given to the service
        // come from the program's own save code and not from a hand-written sample.
        auto scratch = VLJournalPackageFile::initWithURL(
            pf::URL::fileURL(container->tmpPath() + "/Scratch.vorlin", true), true, &error);
        EXPECT_TRUE(scratch) << error.debugDescription();
        auto entry = VLJournalEntryFile::emptyJournalEntry();
        entry->setString(text);
        EXPECT_TRUE(entry->saveToJournal(scratch, &error)) << error.debugDescription();
        std::string path =
            VLJournalEntryFile::URLForEntryID(entry->uuid(), VLEntryFileTypeEntry, scratch)->path();
        storage.putFile("/Journal.vorlin/entries/" + entry->uuid() + ".vlentry",
                        synctest::readFile(path));
        return entry->uuid();
    }
    // Looks at the file on disk, so it turns true only once the entry has reached the local
    // package.
    bool inPackage(const std::string& uuid) const {
        return std::filesystem::exists(documents() + "/Journal.vorlin/entries/" + uuid +
                                       ".vlentry");
    }
    ::testing::AssertionResult waitForEngine(const std::function<bool()>& condition) {
        return waitUntil([&] {
            advance(0.02);
            return condition();
        });
    }
    size_t downloads() const {
        size_t count = 0;
        for (const auto& request : storage.requests()) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test; the result adds 1 or 0. The total covers the whole life of the fake
            // service, so compare it with an earlier reading.
            count += request.path.rfind("/1/files/", 0) == 0;
        }
        return count;
    }
    // The pointers are borrowed from the presentation. Use them before the alert is answered, and
    // don't keep them.
    std::vector<pf::ui::AlertView*> stoppedAlerts() const {
        std::vector<pf::ui::AlertView*> found;
        for (auto& shown : pf::ui::AlertPresentation::shown()) {
            auto* alert = dynamic_cast<pf::ui::AlertView*>(shown.get());
            // The title is matched exactly. If its wording changes in the program, refuse waits in
            // vain and the restart check fails.
            if (alert && alert->title == "Dropbox Sync Stopped") {
                found.push_back(alert);
            }
        }
        return found;
    }

    // Linked, the remote entries downloaded, the engine idle.
    void syncedWith(const std::vector<std::string>& uuids) {
        // The function returns void because gtest's fatal assertions leave it with a plain return.
        linkAccount();
        ASSERT_TRUE(shell.dropboxSync());
        ASSERT_TRUE(waitForEngine([&] {
            bool all = true;
            for (const auto& uuid : uuids) {
                all = all && inPackage(uuid);
            }
            // A file can already be in place while the pass that fetched it is still running, so
            // idleness is required as well. With an empty list only idleness counts.
            return all && !shell.dropboxSync()->isSyncing();
        }));
    }
    // The token revoked, and the engine's next pass refused.
    void refuse(const std::string& renewedToken) {
        // The secret is the token with "secret" appended, so "renewedphone" pairs with
        // "renewedphonesecret". The login page in the second test must hand out this same pair.
        storage.revokeAccessToken(renewedToken, renewedToken + "secret");
        shell.dropboxSync()->performSync();
        ASSERT_TRUE(waitForEngine([&] { return !stoppedAlerts().empty(); }));
    }

    // Every sync notification's "syncing" flag, in order.
    std::vector<bool> syncingFlags;
    // Declared after syncingFlags, so the vector exists before the first notification can arrive.
    std::shared_ptr<pf::NotificationObserver> observer =
        pf::NotificationCenter::defaultCenter().addObserver(
            VLSyncUpdatedNotification, nullptr, nullptr, [this](const pf::Notification& note) {
                const pf::Value* flag = note.userInfo.find(VLSyncIsSyncing);
                // A notification whose flag is absent or not a boolean is recorded as false.
                syncingFlags.push_back(flag && flag->boolean().value_or(false));
            });
    ~RevokedTokenTest() override {
        // Runs before the members are destroyed, so no later notification can write to a vector
        // that is gone.
        pf::NotificationCenter::defaultCenter().removeObserver(observer);
    }
};

TEST_F(RevokedTokenTest, SyncStopsOnceKeepingTheLinkAndTheStateAndAlertsAgainAfterARestart) {
    std::string uuid = putRemoteEntry("Written elsewhere");
    show(false);
    syncedWith({uuid});
    const std::string store = shell.dropboxStateDatabaseURL().path();
    refuse("renewedtoken");
    EXPECT_GE(storage.revokedAnswerCount(), 1u);
    EXPECT_FALSE(shell.dropboxSync()) << "sync stopped";
    EXPECT_FALSE(shell.currentSync());
    ASSERT_FALSE(syncingFlags.empty());
    EXPECT_FALSE(syncingFlags.back()) << "the last word says nothing syncs";

    // More refusals of the same run change nothing.
    shell.sessionDidReceiveAuthorizationFailure(DBSession::sharedSession().get(), kUid);
    advance(1);
    std::vector<pf::ui::AlertView*> alerts = stoppedAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message,
              "Dropbox no longer accepts this device. Your journal is safe here.");
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "Later");
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "Link Again");
    window->update();
    picture(*window, "revoked-alert-phone");

    // Baseline for the silence check: 20 steps of 30 seconds make 600 seconds, and the count must
    // not move.
    size_t requests = storage.requests().size();
    for (int i = 0; i < 20; ++i) {
        advance(30);
    }
    pump();
    EXPECT_EQ(storage.requests().size(), requests) << "no request in ten minutes";
    EXPECT_TRUE(DBSession::sharedSession()->isLinked());
    EXPECT_TRUE(std::filesystem::exists(store));
    // Builds a new session instead of asking the shared one, so the link must come from the stored
    // credentials.
    EXPECT_TRUE(DropboxRegistration::appFolder().makeSession()->isLinked()) << "keychain kept";

    ASSERT_TRUE(pf::ui::AlertPresentation::answer(std::string("Later")));
    advance(1);
    EXPECT_FALSE(shell.rootPresenter()->presentedViewController());

    // A restart: the kept credentials, the kept state, and the service still refuses.
    shell.tearDownDataModel();
    shell.prepareDropboxSession();
    ASSERT_TRUE(shell.setupDataModel());
    ASSERT_TRUE(shell.dropboxSync());
    // The earlier alert was answered with "Later", so the one counted here belongs to the
    // restarted engine.
    ASSERT_TRUE(waitForEngine([&] { return stoppedAlerts().size() == 1; }));
    EXPECT_FALSE(shell.dropboxSync());
}

TEST_F(RevokedTokenTest, LinkAgainLinksTheSameUserAndSyncCarriesOnFromTheKeptState) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        std::string uuid = putRemoteEntry(pad ? "Second" : "First");
        show(pad);
        syncedWith({uuid});
        // Each round needs its own token, since revoking in favour of the one already in use would
        // refuse nothing.
        const std::string renewedToken = pad ? "renewedtablet" : "renewedphone";
        refuse(renewedToken);
        if (pad) {
            window->update();
            picture(*window, "revoked-alert-tablet");
        }
        // The new token the login page hands out is the one the service now accepts.
        vltest::WebLoginPage renewed{storage.credentials().consumerKey,
                                     DBSession::secretDigest(storage.credentials().consumerSecret),
                                     {renewedToken, renewedToken + "secret", kUid}};
        // Set before "Link Again" is answered, so that the login screen loads the local page. That
        // page lives until the end of this round.
        pf::UserDefaults::standard()->setObject("DBWebBaseURL", renewed.baseURL());
        // Read after the first download and before linking again, so any later increase means an
        // entry was fetched twice.
        size_t downloadsBefore = downloads();

        ASSERT_TRUE(pf::ui::AlertPresentation::answer(std::string("Link Again")));
        advance(1);
        auto* sheet = dynamic_cast<pf::ui::NavigationController*>(
            shell.rootPresenter()->presentedViewController());
        ASSERT_TRUE(sheet) << "the settings are presented";
        auto* sync = dynamic_cast<SyncViewController*>(sheet->topViewController());
        ASSERT_TRUE(sync) << "with the sync settings on top";
        auto stack = sync->presentedLogin();
        ASSERT_TRUE(stack) << "the login screen over the sync settings";
        auto* page = dynamic_cast<DBConnectViewController*>(stack->topViewController());
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitUntil([&] {
            // The web view is checked for null before it is used, and the tap waits until the page
            // can take input.
            return page->controller()->hasLoaded() && page->webView() &&
                   !page->webView()->isLoading() && page->webView()->isReadyForInput();
        }));
        // Returns the centre of the sign-in element as "x,y" within the page: left 20, width 100,
        // top 300 and height 40 give "70,320".
        std::string at = evaluate(*page->webView(),
                                  "(function(){var r=document.getElementById('signin')."
                                  "getBoundingClientRect();return Math.round(r.left+r.width/2)+','+"
                                  "Math.round(r.top+r.height/2);})()");
        size_t comma = at.find(',');
        ASSERT_NE(comma, std::string::npos) << at;
        pf::Rect frame = page->webView()->convertRectToView(page->webView()->bounds(), nullptr);
        // Adds the web view's origin to the page position: an origin of (0, 64) and "70,320" give
        // a tap at (70, 384).
        tap(*window,
            {frame.x + std::stod(at.substr(0, comma)), frame.y + std::stod(at.substr(comma + 1))});
        ASSERT_TRUE(waitUntil([&] { return shell.dropboxSync() != nullptr; }));
        // Refusals from before the new link are already in this count, so only new ones can change
        // it.
        size_t revoked = storage.revokedAnswerCount();
        // Sync that stops meanwhile fails the test instead of crashing it.
        auto idleOrStopped = [&] {
            return !shell.dropboxSync() || !shell.dropboxSync()->isSyncing();
        };
        ASSERT_TRUE(waitForEngine(idleOrStopped));
        ASSERT_TRUE(shell.dropboxSync()) << "sync stopped after linking again";
        shell.dropboxSync()->performSync();
        ASSERT_TRUE(waitForEngine(idleOrStopped));
        ASSERT_TRUE(shell.dropboxSync()) << "sync stopped on its first pass with the new token";
        EXPECT_EQ(storage.revokedAnswerCount(), revoked) << "signed with the new token";
        EXPECT_EQ(downloads(), downloadsBefore) << "nothing downloaded again";
        EXPECT_TRUE(inPackage(uuid));
        EXPECT_EQ(stoppedAlerts().size(), 0u);
        EXPECT_TRUE(storage.failures().empty());

        // Ready for the other idiom: the same account, with its new token.
        while (pf::ui::AlertPresentation::answer(0)) {
            advance(1);
        }
        shell.rootPresenter()->dismissViewController(false);
        advance(1);
        // The data model goes down before the root controller is released, and both before the
        // next round calls show.
        shell.tearDownDataModel();
        window->setRootViewController(nullptr);
    }
}

}  // namespace

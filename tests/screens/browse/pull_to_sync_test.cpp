// The pull-to-sync header of the entry list: with the real Dropbox engine talking to the fake
// storage service on 127.0.0.1, with the iCloud monitor over the container's stand-in, and
// without sync. Drags go through the list's own scroll delegate on its table.
#include <gtest/gtest.h>

#include <cmath>

#include "EntriesListScene.h"
#include "VLCore/CoreData/Dropbox/VLDropboxStateModel.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Sync/VLDropboxSync.h"
#include "VLCore/Sync/VLUbiquitySync.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "screens/browse/EntriesTableView.h"
#include "screens/browse/PullToSyncHeader.h"
#include "tests/fakes/StorageService.h"

namespace {

using entrieslisttest::EntriesListTest;

constexpr const char* kSyncReadySound = "Ultrashock_Minibass";
constexpr const char* kSyncStartSound = "Ultrashock_Mondo_Due";
constexpr const char* kSyncDoneSound = "Ultrashock_TikTakDough";

// Every VLSyncUpdatedNotification: its sender and whether it said a sync runs.
struct SyncPosts {
    SyncPosts() {
        observer = pf::NotificationCenter::defaultCenter().addObserver(
            VLSyncUpdatedNotification, [this](const pf::Notification& note) {
                posts.push_back({note.sender, note.userInfo[VLSyncIsSyncing].boolean()});
            });
    }
    struct Post {
        const void* sender;
        std::optional<bool> syncing;
    };
    std::vector<Post> posts;
    std::shared_ptr<pf::NotificationObserver> observer;
};

class PullToSync : public EntriesListTest {
  protected:
    ~PullToSync() override {
        if (dropbox) {
            dropbox->stopSync();
        }
        if (cloud) {
            cloud->stopSync();
        }
        shell.setDropboxSync(nullptr);
        shell.setUbiquitySync(nullptr);
        shell.setCurrentSync(nullptr);
        service.holdRequests("");
        for (const auto& failure : service.failures()) {
            ADD_FAILURE() << failure;
        }
    }

    // The Dropbox engine over the journal's documents folder, linked to the fake service.
    void linkDropbox() {
        service.setClockSource([] {
            return static_cast<int64_t>(
                std::floor(pf::Clock::now() + pf::kSecondsFromUnixEpochToReferenceDate));
        });
        auto defaults = pf::UserDefaults::standard();
        defaults->setObject("DBAPIBaseURL", service.baseURL());
        defaults->setObject("DBContentBaseURL", service.baseURL());
        const auto& c = service.credentials();
        auto session = std::make_shared<DBSession>(c.consumerKey, c.consumerSecret, "sandbox");
        session->setAccessToken(c.token, c.tokenSecret, "1234");
        const std::string documents = container->documentsPath();
        auto store = VLDropboxStateStore::prepareStoreAtURL(documents + "/Dropbox.db");
        ASSERT_TRUE(store);
        dropbox = VLDropboxSync::initWithPersistentStoreCoordinator(
            store, pf::URL::fileURL(documents, true), session, "/", "Journal.vorlin");
        shell.setDropboxSync(dropbox);
        shell.setCurrentSync(dropbox);
        // Its first refresh is due at once on the clock.
        advance(0.01);
    }
    // Until the engine is idle with a sync behind it, and its last report is out.
    void waitForSyncEnd() {
        ASSERT_TRUE(pumpUntilEvent([&] {
            return dropbox->lastSyncDate() && !dropbox->isSyncing() &&
                   !dropbox->refreshInProgress();
        }));
        indexTakesInTheSync();
        // Reports come at most every 0.1 s of clock time; the clock stands still meanwhile.
        advance(0.2);
    }
    // Each upload re-dates its file: the index hears of it from the package watcher after the
    // engine is idle, and its rows' update reaches the list later still. Until every row holds
    // its file's dates, that update could land in the middle of a drag.
    void indexTakesInTheSync() {
        auto& index = *journal.index();
        std::string stale;
        ASSERT_TRUE(pumpUntilEvent(
            [&] {
                stale.clear();
                for (const std::string& uuid : journal.journal().entryIDs) {
                    auto entry = index.entryWithUuid(uuid);
                    if (!entry || index.shouldRefreshEntryFromFilesystem(*entry)) {
                        stale = uuid;
                        return false;
                    }
                }
                return index.isIdle();
            },
            [&] { return stale.empty() ? "the index still busy" : "row " + stale + " stale"; }));
        pump();
    }
    // The engine's passes wait at the service until finishSync().
    void holdSyncs() { service.holdRequests("/1/delta"); }
    // Until the sync asked for (due at once on the clock) is under way, held at the service.
    void awaitHeldSync() {
        advance(0.01);
        ASSERT_TRUE(
            pumpUntilEvent([&] { return dropbox->isSyncing() && service.heldCount() > 0; }));
        advance(0.2);
    }
    // Lets the held sync go and waits for its end and its last report.
    void finishSync() {
        service.holdRequests("");
        ASSERT_TRUE(
            pumpUntilEvent([&] { return !dropbox->isSyncing() && !dropbox->refreshInProgress(); }));
        indexTakesInTheSync();
        advance(0.2);
    }

    void show() {
        list = makeList();
        phone({list});
    }
    PullToSyncHeader& header() { return list->refreshHeader(); }
    // A drag through the list's table: the finger goes down, moves the content to each offset
    // in turn and, when asked, lets go at the last one.
    void dragThrough(const std::vector<double>& offsets, bool release = true) {
        auto& t = table();
        list->scrollViewWillBeginDragging(t);
        for (double y : offsets) {
            t.setContentOffset({0, y});
        }
        if (release) {
            list->scrollViewDidEndDragging(t, false);
        }
    }
    std::string label() { return header().refreshLabel().text(); }
    double inset() { return table().contentInset().top; }
    double iconY() { return header().refreshIcon().frame().y; }

    vltest::StorageService service;
    std::shared_ptr<VLDropboxSync> dropbox;
    std::shared_ptr<VLUbiquitySync> cloud;
};

TEST_F(PullToSync, WithDropboxTheHeaderArmsPastTheThresholdAndSyncsUntilTheEngineEnds) {
    linkDropbox();
    waitForSyncEnd();
    const pf::Date firstSync = *dropbox->lastSyncDate();
    show();
    EXPECT_TRUE(header().dbLinked());
    EXPECT_EQ(label(), "Pull to Sync");
    EXPECT_FALSE(header().syncLabel().isHidden());
    EXPECT_EQ(header().syncLabel().text(),
              "Last sync: " + PullToSyncHeader::lastSyncDateFormatter().string(firstSync));
    EXPECT_EQ(header().view()->frame().y, -52);
    EXPECT_EQ(header().view()->frame().height, 52);
    EXPECT_EQ(iconY(), -7);
    const pf::Rect icon = header().refreshIcon().frame();
    EXPECT_EQ(icon.x + icon.width / 2, 160);

    // Down to 30 points: half faded in, not armed.
    sounds->plays.clear();
    dragThrough({-30}, false);
    EXPECT_NEAR(header().view()->alpha(), 30.0 / 52, 1e-9);
    EXPECT_EQ(label(), "Pull to Sync");
    EXPECT_EQ(iconY(), -7);
    // At exactly 52: fully in, still "Pull to Sync".
    table().setContentOffset({0, -52});
    EXPECT_EQ(header().view()->alpha(), 1);
    EXPECT_EQ(label(), "Pull to Sync");
    EXPECT_FALSE(header().syncBoundReached());
    // Past it: armed once, the icon following the pull at half speed.
    table().setContentOffset({0, -60});
    EXPECT_EQ(header().view()->alpha(), 1);
    EXPECT_EQ(label(), "Release to Sync");
    EXPECT_TRUE(header().syncBoundReached());
    EXPECT_EQ(iconY(), -7 + (-60 + 52) * 0.5);
    table().setContentOffset({0, -64});
    EXPECT_EQ(count(kSyncReadySound), 1u);
    // Back above and down again: the ready sound at every downward crossing.
    table().setContentOffset({0, -30});
    EXPECT_EQ(label(), "Pull to Sync");
    EXPECT_FALSE(header().syncBoundReached());
    EXPECT_EQ(iconY(), -7);
    table().setContentOffset({0, -70});
    EXPECT_EQ(count(kSyncReadySound), 2u);
    // Let go at exactly 52: a sync starts (its pass held at the service for a while).
    holdSyncs();
    table().setContentOffset({0, -52});
    list->scrollViewDidEndDragging(table(), false);
    EXPECT_TRUE(header().isLoading());
    EXPECT_EQ(label(), "Syncing...");
    EXPECT_EQ(inset(), 42);
    EXPECT_EQ(played(),
              (std::vector<std::string>{kSyncReadySound, kSyncReadySound, kSyncStartSound}));
    awaitHeldSync();

    // The engine's reports while it syncs change nothing; its final one brings the header back.
    EXPECT_TRUE(header().isLoading());
    EXPECT_EQ(label(), "Syncing...");
    EXPECT_EQ(inset(), 42);
    finishSync();
    EXPECT_FALSE(header().isLoading());
    EXPECT_EQ(count(kSyncDoneSound), 1u);
    advance(PullToSyncHeader::kInsetAnimationDuration);
    EXPECT_EQ(inset(), 0);
    EXPECT_EQ(label(), "Pull to Sync");
    ASSERT_TRUE(dropbox->lastSyncDate());
    EXPECT_GE(*dropbox->lastSyncDate(), firstSync);
    EXPECT_EQ(
        header().syncLabel().text(),
        "Last sync: " + PullToSyncHeader::lastSyncDateFormatter().string(*dropbox->lastSyncDate()));
    // Short of the threshold nothing starts.
    dragThrough({-20, -51});
    EXPECT_FALSE(header().isLoading());
    EXPECT_EQ(count(kSyncStartSound), 1u);
}

TEST_F(PullToSync, AReleaseAtFiftyTwoPointsOfARealDragStartsASync) {
    linkDropbox();
    waitForSyncEnd();
    show();
    sounds->plays.clear();
    holdSyncs();
    // The content follows the finger at half speed above the top: 104 points of finger.
    table().dragToOffsetAndRelease({0, -104});
    EXPECT_TRUE(header().isLoading());
    EXPECT_EQ(played(), std::vector<std::string>{kSyncStartSound});
    awaitHeldSync();
    EXPECT_TRUE(header().isLoading());
    finishSync();
    EXPECT_FALSE(header().isLoading());
    advance(1);
    EXPECT_EQ(inset(), 0);
}

TEST_F(PullToSync, ASyncAlreadyUnderWayIsAwaitedAndScrollingMovesTheInset) {
    linkDropbox();
    waitForSyncEnd();
    show();
    // The engine's next pass waits at the service.
    holdSyncs();
    dropbox->performSync();
    awaitHeldSync();
    const size_t deltas = service.requests().size();
    dragThrough({-30, -60});
    EXPECT_TRUE(header().isLoading());
    EXPECT_EQ(label(), "Syncing...");
    EXPECT_EQ(service.requests().size(), deltas) << "a second sync was asked for";

    // A drag while loading leaves the header's state alone; the inset follows the content.
    dragThrough({-30}, false);
    EXPECT_EQ(inset(), 30);
    table().setContentOffset({0, 10});
    EXPECT_EQ(inset(), 0);
    table().setContentOffset({0, -42});
    EXPECT_EQ(inset(), 42);
    table().setContentOffset({0, -60});
    EXPECT_EQ(inset(), 42);
    list->scrollViewDidEndDragging(table(), false);
    EXPECT_TRUE(header().isLoading());

    finishSync();
    EXPECT_FALSE(header().isLoading());
    advance(PullToSyncHeader::kInsetAnimationDuration);
    EXPECT_EQ(label(), "Pull to Sync");
}

// Stopping an engine (Dropbox revoked, moving into or out of iCloud, tearing down) ends with
// one last report that no sync runs; a header waiting on it comes back to rest.
TEST_F(PullToSync, StoppingTheEngineDuringASyncBringsTheHeaderBack) {
    linkDropbox();
    waitForSyncEnd();
    show();
    holdSyncs();
    dragThrough({-60});
    ASSERT_TRUE(header().isLoading());
    awaitHeldSync();
    sounds->plays.clear();
    SyncPosts posts;
    dropbox->stopSync();
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(posts.posts[0].sender, dropbox.get());
    EXPECT_EQ(posts.posts[0].syncing, false);
    EXPECT_FALSE(dropbox->isSyncing());
    EXPECT_FALSE(header().isLoading());
    EXPECT_EQ(played(), std::vector<std::string>{kSyncDoneSound});
    service.holdRequests("");
    advance(1);
    EXPECT_EQ(inset(), 0);
    EXPECT_EQ(label(), "Pull to Sync");
    // Stopped twice: nothing more to say.
    dropbox->stopSync();
    EXPECT_EQ(posts.posts.size(), 1u);
}

TEST_F(PullToSync, TheICloudMonitorSaysItsLastWordWhenStopped) {
    pf::UbiquityContainer::setAvailable(true);
    auto documents = pf::UbiquityContainer::URLForUbiquityContainerIdentifier()->path();
    auto package = VLJournalPackageFile::initWithURL(
        pf::URL::fileURL(documents + "/Documents/Journal_vorlin"), true);
    ASSERT_TRUE(package);
    cloud = VLUbiquitySync::initWithJournalFile(package);
    vltest::pumpMainQueue();
    advance(0.2);
    SyncPosts posts;
    cloud->setIsSyncing(true);  // as while files were counted on their way
    cloud->stopSync();
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(posts.posts[0].sender, cloud.get());
    EXPECT_EQ(posts.posts[0].syncing, false);
    cloud->stopSync();
    EXPECT_EQ(posts.posts.size(), 1u);
}

TEST_F(PullToSync, WithICloudTheCloudAnimatesOnlyWhilePulled) {
    pf::UbiquityContainer::setAvailable(true);
    auto documents = pf::UbiquityContainer::URLForUbiquityContainerIdentifier()->path();
    auto package = VLJournalPackageFile::initWithURL(
        pf::URL::fileURL(documents + "/Documents/Journal_vorlin"), true);
    ASSERT_TRUE(package);
    cloud = VLUbiquitySync::initWithJournalFile(package);
    shell.setUbiquitySync(cloud);
    shell.setCurrentSync(cloud);
    show();
    EXPECT_TRUE(header().cloudLinked());
    EXPECT_FALSE(header().dbLinked());
    EXPECT_EQ(label(), "iCloud Enabled");
    EXPECT_TRUE(header().syncLabel().isHidden());
    EXPECT_EQ(header().refreshIcon().animationImages().size(), 14u);
    EXPECT_EQ(iconY(), 7);
    EXPECT_FALSE(header().refreshIcon().isAnimating());

    sounds->plays.clear();
    dragThrough({-20}, false);
    EXPECT_TRUE(header().refreshIcon().isAnimating());
    // A quick pull past the header shows it whole.
    table().setContentOffset({0, -80});
    EXPECT_EQ(header().view()->alpha(), 1);
    EXPECT_EQ(label(), "iCloud Enabled");
    EXPECT_FALSE(header().syncBoundReached());
    table().setContentOffset({0, 10});
    EXPECT_FALSE(header().refreshIcon().isAnimating());
    table().setContentOffset({0, -80});
    list->scrollViewDidEndDragging(table(), false);
    EXPECT_FALSE(header().isLoading());
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(inset(), 0);
}

TEST_F(PullToSync, WithoutSyncTheHeaderSaysSoAndNeverArms) {
    show();
    EXPECT_FALSE(header().dbLinked());
    EXPECT_FALSE(header().cloudLinked());
    EXPECT_EQ(label(), "Sync Disabled");
    EXPECT_TRUE(header().syncLabel().isHidden());
    EXPECT_EQ(iconY(), 7);
    sounds->plays.clear();
    dragThrough({-30, -60, -90});
    EXPECT_EQ(label(), "Sync Disabled");
    EXPECT_FALSE(header().isLoading());
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(inset(), 0);
    // A sync's report reaching a header that started none changes nothing.
    pf::Value::Dictionary info;
    info[VLSyncIsSyncing] = pf::Value(false);
    pf::NotificationCenter::defaultCenter().post(VLSyncUpdatedNotification, nullptr,
                                                 pf::Value(std::move(info)));
    EXPECT_TRUE(played().empty());
}

TEST_F(PullToSync, WithoutALastSyncTheLineSaysNever) {
    // The service answers nothing until released: no sync has completed yet.
    service.holdRequests("/1/");
    linkDropbox();
    show();
    EXPECT_EQ(header().syncLabel().text(), "Last sync: Never");
}

}  // namespace

namespace {

class PullToSyncPictures : public PullToSync {
  protected:
    void SetUp() override { journal.write(12); }
    void showIn(bool pad) {
        pf::ui::Device::reset();
        window.reset();
        navigation.reset();
        split.reset();
        if (pad) {
            tablet(makeList());
        } else {
            show();
        }
    }
    // The drag in progress at `y`, pictured.
    void pictureAt(double y, const std::string& name) {
        table().setContentOffset({0, y});
        advance(0.2);
        picture(*window, name);
    }
};

TEST_F(PullToSyncPictures, WithDropboxPullingArmedAndSyncing) {
    linkDropbox();
    waitForSyncEnd();
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        const std::string idiom = pad ? "_tablet" : "_phone";
        showIn(pad);
        dragThrough({-10}, false);
        pictureAt(-34, "pull_pulling" + idiom);
        EXPECT_EQ(label(), "Pull to Sync");
        pictureAt(-74, "pull_armed" + idiom);
        EXPECT_EQ(label(), "Release to Sync");
        holdSyncs();
        list->scrollViewDidEndDragging(table(), false);
        ASSERT_TRUE(header().isLoading());
        awaitHeldSync();
        pictureAt(-42, "pull_syncing" + idiom);
        EXPECT_EQ(label(), "Syncing...");
        finishSync();
        advance(1);
        EXPECT_EQ(label(), "Pull to Sync");
        table().setContentOffset({0, 0});
    }
}

TEST_F(PullToSyncPictures, WithICloudAndWithoutSync) {
    pf::UbiquityContainer::setAvailable(true);
    auto documents = pf::UbiquityContainer::URLForUbiquityContainerIdentifier()->path();
    auto package = VLJournalPackageFile::initWithURL(
        pf::URL::fileURL(documents + "/Documents/Journal_vorlin"), true);
    ASSERT_TRUE(package);
    cloud = VLUbiquitySync::initWithJournalFile(package);
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        const std::string idiom = pad ? "_tablet" : "_phone";
        shell.setUbiquitySync(cloud);
        showIn(pad);
        dragThrough({-10}, false);
        pictureAt(-60, "pull_icloud" + idiom);
        EXPECT_EQ(label(), "iCloud Enabled");
        list->scrollViewDidEndDragging(table(), false);
        table().setContentOffset({0, 0});
        shell.setUbiquitySync(nullptr);
        showIn(pad);
        dragThrough({-10}, false);
        pictureAt(-60, "pull_disabled" + idiom);
        EXPECT_EQ(label(), "Sync Disabled");
        list->scrollViewDidEndDragging(table(), false);
        table().setContentOffset({0, 0});
    }
}

}  // namespace

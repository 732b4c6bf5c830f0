// The home screen's sync bar with the real Dropbox engine linked to the fake storage service
// on 127.0.0.1: what the engine reports decides whether the bar slides in, which halves show,
// and that a second report while it shows does not slide it again.
#include <gtest/gtest.h>

#include <cmath>

#include "HomeScreenScene.h"
#include "VLCore/CoreData/Dropbox/VLDropboxStateModel.h"
#include "VLCore/Sync/VLDropboxSync.h"
#include "dropbox/Classes/DBSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "tests/fakes/StorageService.h"

namespace {

class HomeSyncBar : public hometest::HomeScreenTest {
  protected:
    HomeSyncBar() { pf::ui::Animation::setRecording(true); }
    ~HomeSyncBar() override {
        pf::ui::Animation::setRecording(false);
        if (dropbox) {
            dropbox->stopSync();
        }
        shell.setDropboxSync(nullptr);
        shell.setCurrentSync(nullptr);
        service.holdRequests("");
        for (const auto& failure : service.failures()) {
            ADD_FAILURE() << failure;
        }
    }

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
        advance(0.01);
        // The first pass over the empty folder ends and reports itself.
        ASSERT_TRUE(pumpUntilEvent([&] {
            return dropbox->lastSyncDate() && !dropbox->isSyncing() &&
                   !dropbox->refreshInProgress();
        }));
        advance(0.5);
    }
    // The engine in the given state, reported as it reports.
    void report(bool syncing, uint32_t uploads, uint32_t downloads) {
        dropbox->setIsSyncing(syncing);
        dropbox->setUploadCount(uploads);
        dropbox->setDownloadCount(downloads);
        dropbox->sendUpdateNotification();
        pump();
    }
    double barY() { return screen->loadingBarView().frame().y; }
    size_t slides() {
        size_t n = 0;
        for (const auto& record : pf::ui::Animation::records()) {
            n += record.duration == VLHomeScreenViewController::kBarSlideDuration;
        }
        return n;
    }

    vltest::StorageService service;
    std::shared_ptr<VLDropboxSync> dropbox;
};

TEST_F(HomeSyncBar, TheBarFollowsWhatTheEngineMoves) {
    phoneHome();
    linkDropbox();
    // The engine's own passes end here: from now on it reports only what the test sets.
    dropbox->stopSync();
    advance(0.5);
    const double hidden = -VLHomeScreenViewController::kLoadingBarHeight;
    EXPECT_EQ(barY(), hidden);
    pf::ui::Animation::clearRecords();

    // Syncing with nothing to move: the bar stays out.
    report(true, 0, 0);
    advance(1);
    EXPECT_EQ(barY(), hidden);
    EXPECT_EQ(slides(), 0u);

    // Downloads only: in, with the upload half invisible, animated from then on.
    report(true, 0, 3);
    ASSERT_EQ(slides(), 1u);
    const auto in = pf::ui::Animation::records().back();
    EXPECT_EQ(in.options & (3u << 16), unsigned(pf::ui::kAnimationOptionCurveEaseIn));
    EXPECT_EQ(in.delay, 0);
    advance(0.3);
    EXPECT_EQ(barY(), 0);
    EXPECT_EQ(screen->downloadingView().alpha(), 1.0);
    EXPECT_EQ(screen->uploadingView().alpha(), 0.0);
    EXPECT_EQ(screen->downloadingLabel().text(), "3");
    EXPECT_TRUE(screen->loadingBarBg().isAnimating());
    EXPECT_TRUE(screen->downloadingArrowView().isAnimating());
    // The caption stands after the count.
    EXPECT_GT(screen->downTitleLabel().frame().x, screen->downloadingLabel().frame().x + 4);

    // Another report while it shows: the counts change, the bar does not slide again.
    report(true, 2, 1);
    advance(0.3);
    EXPECT_EQ(slides(), 1u);
    EXPECT_EQ(screen->uploadingView().alpha(), 1.0);
    EXPECT_EQ(screen->uploadingLabel().text(), "2");
    const pf::Rect count = screen->uploadingLabel().frame();
    EXPECT_LT(screen->upTitleLabel().frame().x + screen->upTitleLabel().frame().width,
              count.x + count.width)
        << "the caption stands left of the right-aligned count";

    // The sync ends: out with ease-out, and the animations stop once it is out.
    report(false, 0, 0);
    ASSERT_EQ(slides(), 2u);
    EXPECT_EQ(pf::ui::Animation::records().back().options & (3u << 16),
              unsigned(pf::ui::kAnimationOptionCurveEaseOut));
    EXPECT_TRUE(screen->loadingBarBg().isAnimating()) << "until the slide has ended";
    advance(0.3);
    EXPECT_EQ(barY(), hidden);
    EXPECT_FALSE(screen->loadingBarBg().isAnimating());
    EXPECT_FALSE(screen->uploadingArrowView().isAnimating());
    EXPECT_FALSE(screen->downloadingArrowView().isAnimating());

    // Reports reach the screen only while it shows.
    screen->didSelectRowAtIndexPath(screen->tableView(), {0, VLHomeScreenViewController::Years});
    settle();
    report(true, 1, 0);
    advance(0.3);
    EXPECT_EQ(barY(), hidden);
    navigation->popToRootViewController(false);
    settle();
    EXPECT_EQ(barY(), 0) << "appearing brings the bar in line";
}

TEST_F(HomeSyncBar, ARealDownloadShowsTheBar) {
    phoneHome();
    linkDropbox();
    // Entries on the service that the journal does not have: the next pass downloads them,
    // held at the service so that the bar can be seen.
    for (int i = 0; i < 3; ++i) {
        auto file = VLJournalEntryFile::emptyJournalEntry();
        file->setString("From elsewhere " + std::to_string(i));
        auto data = VLJournalEntryFile::serializeProps(file->plistFromValues());
        ASSERT_TRUE(data);
        service.putFile("/Journal.vorlin/entries/" + file->uuid() + ".vlentry",
                        std::string(data->begin(), data->end()));
    }
    service.holdRequests("/1/files/");
    dropbox->performSync();
    advance(0.01);
    ASSERT_TRUE(pumpUntilEvent([&] { return service.heldCount() > 0; }));
    ASSERT_TRUE(pumpUntilEvent([&] {
        advance(0.11);
        return barY() == 0;
    }));
    EXPECT_EQ(screen->downloadingView().alpha(), 1.0);
    EXPECT_EQ(screen->uploadingView().alpha(), 0.0);
    service.holdRequests("");
    ASSERT_TRUE(pumpUntilEvent([&] {
        advance(0.11);
        return !dropbox->isSyncing() && !dropbox->refreshInProgress() &&
               barY() == -VLHomeScreenViewController::kLoadingBarHeight;
    }));
}

}  // namespace

// The sync base's coalesced update notification, on the manual clock and the main loop.
#include "VLCore/Sync/VLSync.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/VLCore/Sync/SafetyNet.h"
#include "tests/support/RunLoopPump.h"

namespace {

// Checks when a sync object announces its counts and how closely spaced requests are merged into
// one announcement. An observer turns each notification into a Post holding the time, the values
// and the thread. Tests move a manual clock and run the main queue, so due posts appear at known
// times. A request after a quiet spell posts at once, and one made too soon waits.
constexpr double kStart = 5000.0;

struct Post {
    double at;
    int64_t uploads, downloads;
    bool syncing;
    bool onMainThread;
};

class SyncNotificationTest : public ::testing::Test {
  protected:
    pf::ScopedManualClock clock{kStart};
    std::shared_ptr<VLSync> sync = std::make_shared<VLSync>();
    std::vector<Post> posts;
    // Declared after posts, so it is destroyed before the vector its callback writes to.
    std::shared_ptr<pf::NotificationObserver> observer =
        pf::NotificationCenter::defaultCenter().addObserver(
            VLSyncUpdatedNotification, [this](const pf::Notification& n) {
                const auto* info = n.userInfo.dictionary();
                ASSERT_NE(info, nullptr);
                posts.push_back({pf::Clock::now() - kStart, *info->at(VLSyncUploadCount).integer(),
                                 *info->at(VLSyncDownloadCount).integer(),
                                 *info->at(VLSyncIsSyncing).boolean(),
                                 pf::DispatchQueue::main()->isCurrent()});
            });

    // The argument counts from kStart, not from the previous call: at(0.05) followed by at(0.1)
    // moves the clock by 0.05 each time.
    void at(double seconds) {
        clock->advance(kStart + seconds - pf::Clock::now());
        vltest::pumpMainQueue();
    }
};

TEST_F(SyncNotificationTest, FirstRequestPostsAtOnceWithTheCurrentValues) {
    sync->setUploadCount(3);
    sync->setDownloadCount(7);
    sync->setIsSyncing(true);
    sync->scheduleUpdateNotification();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].at, 0.0);
    EXPECT_EQ(posts[0].uploads, 3);
    EXPECT_EQ(posts[0].downloads, 7);
    EXPECT_TRUE(posts[0].syncing);
    EXPECT_EQ(sync->lastUpdateNotification(), pf::Date(kStart));
}

TEST_F(SyncNotificationTest, ABurstPostsOnceATenthOfASecondAfterItsLastRequest) {
    sync->scheduleUpdateNotification();  // the first one posts at once
    // Requests come every 0.05 s up to 0.5 s. Each one restarts the 0.1 s wait, so the post is due
    // at 0.6 s and carries the last count, 10.
    for (int n = 1; n <= 10; ++n) {
        at(0.05 * n);
        sync->setUploadCount(n);
        sync->scheduleUpdateNotification();
    }
    at(0.5 + 0.099);
    EXPECT_EQ(posts.size(), 1u);
    at(0.5 + 0.1);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_NEAR(posts[1].at, 0.6, 1e-9);
    EXPECT_EQ(posts[1].uploads, 10);
    at(5);
    EXPECT_EQ(posts.size(), 2u);
}

TEST_F(SyncNotificationTest, RequestsFurtherApartThanTheWindowEachPost) {
    sync->scheduleUpdateNotification();
    at(0.2);
    sync->scheduleUpdateNotification();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_NEAR(posts[1].at, 0.2, 1e-9);
}

TEST_F(SyncNotificationTest, ARequestFromAnotherThreadPostsOnTheMainThread) {
    // After the join the request has been made, but the main queue has not run yet, so nothing may
    // be posted.
    std::thread([this] { sync->scheduleUpdateNotification(); }).join();
    EXPECT_TRUE(posts.empty());
    ASSERT_TRUE(vltest::pumpUntil([this] { return posts.size() == 1; }, vltest::kSafetyNet));
    EXPECT_TRUE(posts[0].onMainThread);
}

TEST_F(SyncNotificationTest, APendingPostKeepsTheEngineAliveUntilItIsMade) {
    sync->scheduleUpdateNotification();
    at(0.05);
    sync->setDownloadCount(4);
    sync->scheduleUpdateNotification();
    std::weak_ptr<VLSync> weak = sync;
    // The waiting post now holds the last reference. It is due at 0.05 + 0.1 = 0.15 s, and once
    // made it lets the object go.
    sync.reset();
    EXPECT_FALSE(weak.expired());
    at(0.2);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].downloads, 4);
    EXPECT_TRUE(weak.expired());
}

}  // namespace

// The kit's reachability: status rules from flags, readings from an injected flag source,
// and the change notification on the notifier's run loop.
#include "libBetaKit/BKReachability.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "libBetaKit/BKDeviceInfo.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/kits/KitWait.h"
#include "tests/support/RunLoopPump.h"

namespace {

// Installs a flag source for the test's lifetime.
class FlagSource {
  public:
    explicit FlagSource(std::optional<pf::ReachabilityFlags> flags) : flags_(flags) {
        // The source captures `this`, so the object must stay in place until the destructor has
        // put the previous source back.
        previous_ =
            pf::NetworkReachability::setFlagSource([this](const pf::NetworkReachability::Target&) {
                std::lock_guard lock(mutex_);
                // Gives the same flags for every target; nullopt means that there is no reading.
                return flags_;
            });
    }
    ~FlagSource() { pf::NetworkReachability::setFlagSource(previous_); }
    // Only changes the value. Notifiers learn of it when the test calls flagsMayHaveChanged().
    void set(std::optional<pf::ReachabilityFlags> flags) {
        std::lock_guard lock(mutex_);
        flags_ = flags;
    }

  private:
    std::mutex mutex_;  // read on the reachability's threads
    std::optional<pf::ReachabilityFlags> flags_;
    pf::NetworkReachability::FlagSource previous_;
};

}  // namespace

TEST(BKReachability, StatusFromFlags) {
    struct Case {
        pf::ReachabilityFlags flags;
        int status;
        int localWiFi;
    };
    // The cases build on each other: 0x2 gives 1, adding 0x4 gives 0, adding 0x28 to that gives 1
    // again, and 0x10 on top brings it back to 0. The local status needs 0x20000 and 0x2 together,
    // so 0x20000 alone gives 0.
    for (const Case& c :
         {Case{0x2, 1, 0}, Case{0x40002, 2, 0}, Case{0x6, 0, 0}, Case{0x2E, 1, 0}, Case{0x3E, 0, 0},
          Case{0x0, 0, 0}, Case{0x20002, 1, 1}, Case{0x20000, 0, 0}}) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(BKReachability::networkStatusForFlags(c.flags), c.status);
        EXPECT_EQ(BKReachability::localWiFiStatusForFlags(c.flags), c.localWiFi);
    }
}

TEST(BKReachability, ConnectivityStateFromOneReading) {
    struct Case {
        std::optional<pf::ReachabilityFlags> flags;
        const char* state;
    };
    for (const Case& c : {Case{0x40002, "Cellular Active"}, Case{0x2, "Wifi Active"},
                          Case{0x0, "No Connection"}, Case{std::nullopt, "No Connection"}}) {
        // Lives for one round of the loop, so each case puts the previous source back before the
        // next installs its own.
        FlagSource source(c.flags);
        EXPECT_EQ(BKDeviceInfo::connectivityState(), c.state);
    }
}

TEST(BKReachability, ObjectsReadTheirFlagsThroughTheTable) {
    FlagSource source(0x20006);  // reachable, direct, connection required
    BKReachability::loadReachability();
    auto internet = BKReachability::tfReachabilityForInternetConnection();
    auto local = BKReachability::tfReachabilityForLocalWiFi();
    auto host = BKReachability::tfReachabilityWithHostName("example.test");
    ASSERT_TRUE(internet && local && host);
    EXPECT_FALSE(internet->localWiFiRef());
    EXPECT_TRUE(local->localWiFiRef());
    // The same flags read differently: the required connection makes the internet status 0, while
    // the local one is 1 because reachable and direct are both set.
    EXPECT_EQ(internet->currentTFReachabilityStatus(), 0);
    EXPECT_EQ(local->currentTFReachabilityStatus(), 1);
    EXPECT_TRUE(host->tfConnectionRequired());
    EXPECT_EQ(BKReachability::tfReachabilityWithHostName(""), nullptr);
    // The objects were made before this change, so the checks below show that flags are read at
    // each call. A missing reading counts as not reachable and needing no connection.
    source.set(std::nullopt);
    EXPECT_EQ(internet->currentTFReachabilityStatus(), 0);
    EXPECT_FALSE(host->tfConnectionRequired());
    BKReachability::unloadReachability();
    EXPECT_NE(BKReachability::functions().getFlags, nullptr);  // still usable after unloading
}

TEST(BKReachability, AChangePostsTheNotificationOnTheNotifiersRunLoop) {
    FlagSource source(0x2);
    BKReachability::loadReachability();
    auto reachability = BKReachability::tfReachabilityForInternetConnection();
    ASSERT_TRUE(reachability);
    int posted = 0;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        kNetworkReachabilityChangedNotification, [&](const pf::Notification& notification) {
            EXPECT_EQ(notification.sender, reachability.get());
            EXPECT_TRUE(pf::isMainThread());
            ++posted;
        });
    ASSERT_TRUE(reachability->startTFNotifier());
    // Delivers whatever starting the notifier may have queued, so that `before` leaves out
    // everything but the change made next.
    vltest::pumpMainQueue();
    int before = posted;
    source.set(0x40002);
    pf::NetworkReachability::flagsMayHaveChanged();
    ASSERT_TRUE(vltest::pumpUntil([&] { return posted > before; }, vltest::kKitSafetyNetSeconds));
    EXPECT_EQ(reachability->currentTFReachabilityStatus(), 2);
    reachability->stopTFNotifier();
    source.set(0x2);
    pf::NetworkReachability::flagsMayHaveChanged();
    // Gives a late notification the chance to arrive; without this the count below would prove
    // nothing about stopping.
    vltest::pumpMainQueue();
    EXPECT_EQ(posted, before + 1);
}

TEST(BKReachabilityDeathTest, ACallbackWithoutItsObjectIsAProgrammingError) {
    // This style runs the death test in a freshly started process, as a plain fork is risky once
    // other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto target = pf::NetworkReachability::withName("example.test");
    EXPECT_DEATH(BKReachability::ReachabilityCallback(*target, 0, nullptr),
                 "info was NULL in ReachabilityCallback");
    // Memory that is not null but holds no BKReachability, so the null check passes and the class
    // check has to stop it.
    uint64_t other[4] = {};
    EXPECT_DEATH(BKReachability::ReachabilityCallback(*target, 0, other),
                 "info was wrong class in ReachabilityCallback");
}

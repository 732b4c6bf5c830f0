// Reachability: the status rules and their log line, and the change notice on the run loop.
#include "capture/Reachability.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/RunLoopPump.h"

namespace {

using namespace pf;

// Without the reachable flag both rules give NotReachable. For the network rule WWAN wins even if
// a connection is required; otherwise a required connection counts as Wi-Fi only if it can come up
// on demand or on traffic without intervention. The local Wi-Fi rule asks for reachable and
// direct, and ignores whether a connection is required.
TEST(ReachabilityRules, StatusFromFlags) {
    constexpr ReachabilityFlags R = kReachabilityFlagsReachable;
    constexpr ReachabilityFlags c = kReachabilityFlagsConnectionRequired;
    struct Case {
        ReachabilityFlags flags;
        // The result expected from networkStatusForFlags; the next field is the one from
        // localWiFiStatusForFlags for the same flags.
        NetworkStatus network;
        NetworkStatus localWiFi;
    } cases[] = {
        {0, NotReachable, NotReachable},
        {kReachabilityFlagsIsWWAN, NotReachable, NotReachable},
        {R | kReachabilityFlagsIsWWAN, ReachableViaWWAN, NotReachable},
        {R | kReachabilityFlagsIsWWAN | c, ReachableViaWWAN, NotReachable},
        {R, ReachableViaWiFi, NotReachable},
        {R | c, NotReachable, NotReachable},
        {R | c | kReachabilityFlagsConnectionOnDemand, ReachableViaWiFi, NotReachable},
        {R | c | kReachabilityFlagsConnectionOnTraffic, ReachableViaWiFi, NotReachable},
        {R | c | kReachabilityFlagsConnectionOnTraffic | kReachabilityFlagsInterventionRequired,
         NotReachable, NotReachable},
        {R | kReachabilityFlagsIsDirect, ReachableViaWiFi, ReachableViaWiFi},
        {kReachabilityFlagsIsDirect, NotReachable, NotReachable},
        {R | c | kReachabilityFlagsIsDirect, NotReachable, ReachableViaWiFi},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(Reachability::networkStatusForFlags(item.flags), item.network) << item.flags;
        EXPECT_EQ(Reachability::localWiFiStatusForFlags(item.flags), item.localWiFi) << item.flags;
    }
    // The two figures every reader checks first.
    EXPECT_EQ(Reachability::networkStatusForFlags(R | kReachabilityFlagsIsWWAN), 2);
    // Compared with plain numbers on purpose, so that reordering the enumerators fails here even
    // though the table above would still pass.
    EXPECT_EQ(Reachability::networkStatusForFlags(R), 1);
}

// Each flag has a fixed column, with a dash when it is not set. The two calls share no flag and
// together fill all nine columns, so a swapped letter or position shows up. The name of the rule
// that was asked ends the line.
TEST(ReachabilityRules, LogsEachFlagInOrder) {
    // Must exist before the two calls, since it collects the lines they log.
    LogCapture log;
    Reachability::networkStatusForFlags(kReachabilityFlagsIsWWAN | kReachabilityFlagsReachable |
                                        kReachabilityFlagsConnectionRequired |
                                        kReachabilityFlagsIsDirect);
    Reachability::localWiFiStatusForFlags(
        kReachabilityFlagsTransientConnection | kReachabilityFlagsConnectionOnTraffic |
        kReachabilityFlagsInterventionRequired | kReachabilityFlagsConnectionOnDemand |
        kReachabilityFlagsIsLocalAddress);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Reachability Flag Status: WR -c----d networkStatusForFlags",
                               "Reachability Flag Status: -- t-CiDl- localWiFiStatusForFlags"}));
}

// Replaces the system's flags with flags_, so a test changes the network by assigning to that
// member.
class ReachabilityNotifier : public ::testing::Test {
  protected:
    void SetUp() override {
        // The lambda holds a pointer to this fixture, so TearDown has to put the earlier source
        // back before the object goes away.
        previous_ = NetworkReachability::setFlagSource([this](const auto&) { return flags_; });
    }
    void TearDown() override { NetworkReachability::setFlagSource(previous_); }

    // An empty optional stands for flags that could not be read.
    std::optional<ReachabilityFlags> flags_ = kReachabilityFlagsReachable;
    NetworkReachability::FlagSource previous_;
};

// Both objects read the same flags and differ in the rule they apply: plain reachable is Wi-Fi for
// the internet object and NotReachable for the local one.
TEST_F(ReachabilityNotifier, CurrentStatusFollowsTheObjectsRule) {
    auto internet = Reachability::reachabilityForInternetConnection();
    auto wifi = Reachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(internet && wifi);
    EXPECT_TRUE(wifi->isLocalWiFi());
    EXPECT_FALSE(internet->isLocalWiFi());
    EXPECT_EQ(internet->currentReachabilityStatus(), ReachableViaWiFi);
    EXPECT_EQ(wifi->currentReachabilityStatus(), NotReachable);
    // A direct link stays reachable for the local rule although a connection is required, and
    // connectionRequired() still reports that flag.
    flags_ = kReachabilityFlagsReachable | kReachabilityFlagsIsDirect |
             kReachabilityFlagsConnectionRequired;
    EXPECT_EQ(wifi->currentReachabilityStatus(), ReachableViaWiFi);
    EXPECT_TRUE(wifi->connectionRequired());
    // Unreadable flags count as not reachable and as no connection required.
    flags_ = std::nullopt;
    EXPECT_EQ(internet->currentReachabilityStatus(), NotReachable);
    EXPECT_FALSE(internet->connectionRequired());
    EXPECT_EQ(Reachability::reachabilityWithHostName(""), nullptr);
}

// A notice is posted when the flags differ from those seen before, and it is delivered when the
// main queue is pumped.
TEST_F(ReachabilityNotifier, OneNoticePerChangeOnTheStartingLoop) {
    auto reachability = Reachability::reachabilityWithHostName("example.org");
    int notices = 0;
    bool allOnMain = true;
    // Registered without a sender, so the callback checks for itself that the notice comes from
    // this object. The payload holds a shared pointer to the same object.
    auto observer = NotificationCenter::defaultCenter().addObserver(
        kReachabilityChangedNotification, [&](const Notification& notice) {
            allOnMain = allOnMain && RunLoop::main()->isCurrent();
            EXPECT_EQ(notice.sender, reachability.get());
            EXPECT_EQ(std::any_cast<std::shared_ptr<Reachability>>(notice.payload), reachability);
            ++notices;
        });
    ASSERT_TRUE(reachability->startNotifier());
    // The flags start as reachable, so each of these three values is a change from the one before
    // it.
    for (ReachabilityFlags next : {0u, kReachabilityFlagsReachable, 0u}) {
        flags_ = next;
        NetworkReachability::flagsMayHaveChanged();
        vltest::pumpMainQueue();
    }
    EXPECT_EQ(notices, 3);
    EXPECT_TRUE(allOnMain);

    reachability->stopNotifier();
    // This is again a change, from 0 to reachable, so a notifier still running would raise the
    // count to 4.
    flags_ = kReachabilityFlagsReachable;
    NetworkReachability::flagsMayHaveChanged();
    vltest::pumpMainQueue();
    EXPECT_EQ(notices, 3);
}

}  // namespace

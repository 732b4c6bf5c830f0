// The activity manager on a manual clock: counts from the operations' notifications, the
// immediate show, the delayed hide, and the indicator left alone while disabled.
#include "capture/http/NKNetworkActivityIndicatorManager.h"

#include <gtest/gtest.h>

#include "capture/http/NKURLConnectionOperation.h"
#include "tests/support/RunLoopPump.h"

namespace {

// Keeps each call in order, repeats included, so tests can compare exact sequences. onMain turns
// false at the first call off the main thread and stays so.
struct RecordingIndicator : NetworkActivityIndicator {
    std::vector<bool> changes;
    bool onMain = true;
    void setNetworkActivityIndicatorVisible(bool visible) override {
        onMain = onMain && pf::isMainThread();
        changes.push_back(visible);
    }
};

class ActivityManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { manager_->setIndicator(indicator_); }
    void post(const char* name) { pf::NotificationCenter::defaultCenter().post(name); }

    // Declared before manager_, so the manual clock is in place when the manager is made and
    // outlives it on teardown.
    pf::ScopedManualClock clock_;
    std::shared_ptr<NKNetworkActivityIndicatorManager> manager_ =
        NKNetworkActivityIndicatorManager::make();
    std::shared_ptr<RecordingIndicator> indicator_ = std::make_shared<RecordingIndicator>();
};

TEST_F(ActivityManagerTest, DisabledCountsButLeavesTheIndicatorAlone) {
    EXPECT_FALSE(manager_->isEnabled());
    post(NKURLConnectionOperationDidStartNotification);
    post(NKURLConnectionOperationDidStartNotification);
    EXPECT_EQ(manager_->activityCount(), 2);
    // Visibility follows the count, here 2, even though the disabled manager passes nothing to the
    // indicator.
    EXPECT_TRUE(manager_->isNetworkActivityIndicatorVisible());
    // Three finishes against two starts take the count 2, 1, 0 and then try to go one lower.
    for (int i = 0; i < 3; ++i) {
        post(NKURLConnectionOperationDidFinishNotification);
    }
    EXPECT_EQ(manager_->activityCount(), 0);  // never below 0
    manager_->setActivityCount(-5);
    EXPECT_EQ(manager_->activityCount(), 0);
    // A whole second is well past the hide delay, so a pending change would have reached the
    // indicator by now.
    vltest::advanceAndPump(*clock_, 1);
    EXPECT_TRUE(indicator_->changes.empty());
}

TEST_F(ActivityManagerTest, ShowsAtOnceAndHidesAQuarterSecondAfterTheLastFinish) {
    manager_->setEnabled(true);
    post(NKURLConnectionOperationDidStartNotification);
    // The clock is not advanced: showing needs only the main queue to run.
    vltest::pumpMainQueue();
    EXPECT_EQ(indicator_->changes, std::vector<bool>{true});

    post(NKURLConnectionOperationDidFinishNotification);
    // 0.2 s is short of the quarter second, so the indicator is still on. The further 0.06 s makes
    // 0.26 s and brings the hide.
    vltest::advanceAndPump(*clock_, 0.2, 0.01);
    EXPECT_EQ(indicator_->changes, std::vector<bool>{true});
    vltest::advanceAndPump(*clock_, 0.06, 0.01);
    EXPECT_EQ(indicator_->changes, (std::vector<bool>{true, false}));
    EXPECT_TRUE(indicator_->onMain);
}

// The count goes 1, 0, then back to 1 at 0.2 s, before the hide due at 0.25 s. Running on to 1.2 s
// proves that the pending hide no longer takes effect.
TEST_F(ActivityManagerTest, ActivityWithinTheDelayKeepsItOn) {
    manager_->setEnabled(true);
    manager_->incrementActivityCount();
    manager_->decrementActivityCount();
    vltest::advanceAndPump(*clock_, 0.2, 0.01);
    manager_->incrementActivityCount();  // before the hide is due
    vltest::advanceAndPump(*clock_, 1, 0.01);
    // Checks values and not the length, so a repeated show is accepted but a single hide fails.
    for (bool visible : indicator_->changes) {
        EXPECT_TRUE(visible);
    }
    manager_->decrementActivityCount();
    vltest::advanceAndPump(*clock_, 0.3, 0.01);
    EXPECT_FALSE(indicator_->changes.back());
}

// The fixture holds the only strong pointer the test knows of, so expiry after reset shows that
// observing notifications does not keep the manager alive. The post in between must cope with the
// observer being gone.
TEST_F(ActivityManagerTest, DroppedManagerStopsCounting) {
    std::weak_ptr<NKNetworkActivityIndicatorManager> weak = manager_;
    manager_.reset();
    post(NKURLConnectionOperationDidStartNotification);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(NKNetworkActivityIndicatorManager::sharedManager(),
              NKNetworkActivityIndicatorManager::sharedManager());
}

}  // namespace

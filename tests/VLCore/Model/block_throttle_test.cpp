/*
 * Checks a throttle that runs a work block at most once per interval: at once when the interval
 * has passed, otherwise in a single delayed run that later requests join. Most tests replace the
 * clock with a manual one, so delays pass only when the test advances it, and pump the main queue
 * to let due runs happen. Others use a serial queue to cover requests made during a run and
 * requests from many threads. The rest cover dropping pending runs and the required arguments.
 */
#include "VLCore/Model/VLBlockThrottle.h"
#include "tests/support/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ConditionLock.h"
#include "tests/support/RunLoopPump.h"

namespace {

constexpr double kStart = 1000.0;

// A throttle on the main queue with a 3-second interval, as the home screen uses it.
class BlockThrottleTest : public ::testing::Test {
  protected:
    // Declared before the throttle so that manual time is in force when the throttle is built and
    // until it is destroyed.
    pf::ScopedManualClock clock{kStart};
    int runs = 0;
    VLBlockThrottle throttle{pf::DispatchQueue::main(), 3.0, [this] { ++runs; }};

    // Moves to an absolute offset from kStart, while advance takes a step: at 1001, at(2) advances
    // by 1. Use it with times that don't go back.
    void at(double seconds) { clock->advance(kStart + seconds - pf::Clock::now()); }
};

TEST_F(BlockThrottleTest, FirstRequestOnTheThrottlesQueueRunsBeforeTheCallReturns) {
    EXPECT_FALSE(throttle.lastRun());
    throttle.scheduleWork();
    // Nothing has pumped the queue, so the run must have happened inside scheduleWork: the test is
    // already on the main queue.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(throttle.isScheduled());
    EXPECT_EQ(throttle.lastRun(), pf::Date(kStart));
}

TEST_F(BlockThrottleTest, RequestsDuringTheIntervalFoldIntoOneRunAtItsEnd) {
    throttle.scheduleWork();  // the run ends at 0 s
    // Later requests join the pending run without pushing it back; it stays due 3 s after the
    // first run, not after the request at 2 s.
    for (double t : {0.0, 1.0, 2.0}) {
        at(t);
        throttle.scheduleWork();
        vltest::pumpMainQueue();
        EXPECT_EQ(runs, 1) << "at " << t << " s";
        EXPECT_TRUE(throttle.isScheduled());
    }
    at(2.999);
    vltest::pumpMainQueue();
    EXPECT_EQ(runs, 1);
    // The interval's end is inclusive: nothing at 2.999 s, a run at exactly 3 s.
    at(3);
    vltest::pumpMainQueue();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(throttle.lastRun(), pf::Date(kStart + 3));
    EXPECT_FALSE(throttle.isScheduled());
    // Three requests made one run, and nothing is left over to fire later.
    at(30);
    vltest::pumpMainQueue();
    EXPECT_EQ(runs, 2);
}

TEST_F(BlockThrottleTest, RequestAfterTheIntervalRunsAtOnce) {
    throttle.scheduleWork();
    at(3.5);
    throttle.scheduleWork();
    EXPECT_EQ(runs, 2);
}

TEST_F(BlockThrottleTest, FirstRequestFromAnotherThreadRunsAsSoonAsTheQueueAllows) {
    std::thread([this] { throttle.scheduleWork(); }).join();
    // The main queue hasn't been pumped since the thread asked, so the run can only be waiting.
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(throttle.isScheduled());
    ASSERT_TRUE(vltest::pumpUntil([this] { return runs == 1; }));
    EXPECT_FALSE(throttle.isScheduled());
}

TEST_F(BlockThrottleTest, WaitIsMeasuredFromTheStoredLastRunAndNeverExceedsTheInterval) {
    struct Case {
        double lastRunOffset;  // relative to now
        double runsAfter;
    };
    // The wait is 3 s less the time since the last run: 1 s ago leaves 2, 2.5 s ago leaves 0.5. A
    // last run in the future, as after the clock was set back, would give far more and is capped
    // at 3.
    for (Case c : {Case{-1.0, 2.0}, Case{-2.5, 0.5}, Case{+360000.0, 3.0}}) {
        int before = runs;
        double now = pf::Clock::now();
        // Overrides the date left by the previous case's run, so the cases don't affect each
        // other.
        throttle.setLastRun(pf::Date(now + c.lastRunOffset));
        throttle.scheduleWork();
        clock->advance(c.runsAfter - 0.001);
        vltest::pumpMainQueue();
        EXPECT_EQ(runs, before) << "last run " << c.lastRunOffset;
        clock->advance(0.001);
        vltest::pumpMainQueue();
        EXPECT_EQ(runs, before + 1) << "last run " << c.lastRunOffset;
    }
}

TEST(BlockThrottleLifetimeTest, PendingRunIsDroppedWithTheThrottle) {
    pf::ScopedManualClock clock(kStart);
    auto runs = std::make_shared<int>(0);
    {
        VLBlockThrottle throttle(pf::DispatchQueue::main(), 3.0, [runs] { ++*runs; });
        throttle.scheduleWork();
        throttle.scheduleWork();  // waits for the interval
        EXPECT_TRUE(throttle.isScheduled());
    }
    // Goes past the 3 s due time, so a delayed run that had survived the throttle would show up
    // here.
    clock->advance(5);
    vltest::pumpMainQueue();
    EXPECT_EQ(*runs, 1);
    EXPECT_EQ(runs.use_count(), 1);  // the work block is gone too

    {
        // Covers the other kind of pending run, one queued directly without a delay; the main
        // queue isn't pumped until the throttle is gone.
        VLBlockThrottle throttle(pf::DispatchQueue::main(), 3.0, [runs] { ++*runs; });
        std::thread([&] { throttle.scheduleWork(); }).join();  // queued at once
    }
    vltest::pumpMainQueue();
    EXPECT_EQ(*runs, 1);
}

using vltest::Gate;

TEST(BlockThrottleRunningTest, RequestMadeWhileARunIsUnderWayGetsARunOfItsOwn) {
    pf::ScopedManualClock clock(kStart);
    auto queue = pf::DispatchQueue::serial("test.throttle");
    Gate entered;
    Gate proceed;
    std::atomic<int> runs{0};
    // Only the first run stops at the gates: entered tells the test it has begun, and proceed
    // keeps it going until the second request is in.
    VLBlockThrottle throttle(queue, 3.0, [&] {
        if (++runs == 1) {
            entered.open();
            proceed.pass();
        }
    });
    throttle.scheduleWork();
    entered.pass();
    throttle.scheduleWork();  // the running block has already read its data
    proceed.open();
    // Waits for the first run to end; the second is still held by the interval because the manual
    // clock hasn't moved.
    queue->sync([] {});
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(throttle.isScheduled());
    clock->advance(3);
    queue->sync([] {});
    EXPECT_EQ(runs.load(), 2);
    EXPECT_FALSE(throttle.isScheduled());
}

// Many threads request work; whatever they changed before their last request is seen by a
// run that starts after it, and runs never overlap.
TEST(BlockThrottleStressTest, NoRequestIsLostUnderConcurrentRequests) {
    auto queue = pf::DispatchQueue::serial("test.throttle-stress");
    std::atomic<int> version{0};
    std::atomic<int> seenByLastRun{-1};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // With a zero interval no request has to wait out a delay, so runs follow each other closely.
    // A non-zero count on entry means another run was still inside.
    VLBlockThrottle throttle(queue, 0.0, [&] {
        if (inside.fetch_add(1) != 0) {
            overlapped = true;
        }
        seenByLastRun = version.load();
        inside.fetch_sub(1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Changed before the request, so the run that answers the request must see this
                // version or a later one.
                ++version;
                throttle.scheduleWork();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(vltest::pumpUntil([&] {
        bool idle = false;
        // Asking on the serial queue itself means no run is halfway through when the answer is
        // taken.
        queue->sync([&] { idle = !throttle.isScheduled(); });
        return idle;
    }));
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(seenByLastRun.load(), version.load());
}

TEST(BlockThrottleDeathTest, QueueAndWorkBlockAreRequired) {
    // This style starts the test program anew for the dying statement instead of only forking,
    // which matters with other threads about.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(VLBlockThrottle(nullptr, 1, [] {}),
                 "Invalid parameter not satisfying: dispatchQueue");
    EXPECT_DEATH(VLBlockThrottle(pf::DispatchQueue::main(), 1, nullptr),
                 "Invalid parameter not satisfying: workBlock");
}

}  // namespace

// Timers whose work belongs to the main thread, driven by a manual clock that fires on a thread
// of its own as the real clock does: the work runs on the main thread, a cancel() made there
// holds even after the clock fired, and the work never runs once its owner has gone.
#include "platform/dispatch/MainTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Thread.h"
#include "tests/support/RunLoopPump.h"

namespace {

class MainTimerTest : public ::testing::Test {
  protected:
    MainTimerTest() {
        vltest::pumpMainQueue();
        clock->setFiresOnOwnThread(true);
    }
    ~MainTimerTest() override { vltest::pumpMainQueue(); }

    pf::ScopedManualClock clock;
};

// Something a timer's work holds, telling when it is let go.
struct Held {
    bool ran = false;
    bool ranOnMain = false;
};

TEST_F(MainTimerTest, TheTestClockFiresOffTheMainThreadAsTheRealOneDoes) {
    std::atomic<bool> fired{false};
    std::atomic<bool> firedOnMain{true};
    pf::Clock::scheduleAfter(1, [&] {
        firedOnMain = pf::isMainThread();
        fired = true;
    });
    clock->advance(1);
    EXPECT_TRUE(fired);
    EXPECT_FALSE(firedOnMain);
}

TEST_F(MainTimerTest, WorkRunsOnTheMainQueueAfterTheClockFired) {
    auto held = std::make_shared<Held>();
    pf::afterOnMain(0.5, std::weak_ptr<Held>(held), [](Held& h) {
        h.ran = true;
        h.ranOnMain = pf::isMainThread();
    });
    clock->advance(0.4);
    vltest::pumpMainQueue();
    EXPECT_FALSE(held->ran);
    clock->advance(0.1);
    EXPECT_FALSE(held->ran) << "the clock's thread only queues the work";
    vltest::pumpMainQueue();
    EXPECT_TRUE(held->ran);
    EXPECT_TRUE(held->ranOnMain);
}

TEST_F(MainTimerTest, CancellingStopsTheWorkAndLetsGoOfItAtOnce) {
    struct Case {
        const char* name;
        bool clockFiredFirst;  // the deadline passed and the block waits on the main queue
    };
    for (const Case& c : {Case{"before its time", false}, Case{"after the clock fired", true}}) {
        SCOPED_TRACE(c.name);
        auto held = std::make_shared<Held>();
        std::weak_ptr<Held> watch = held;
        auto timer = pf::DispatchQueue::main()->after(1, [held] { held->ran = true; });
        held.reset();
        if (c.clockFiredFirst) {
            clock->advance(1);
        }
        EXPECT_FALSE(watch.expired()) << "the pending work holds what it captured";
        EXPECT_TRUE(timer->cancel());
        EXPECT_TRUE(timer->isCancelled());
        EXPECT_TRUE(watch.expired()) << "a cancelled timer keeps nothing alive";
        EXPECT_FALSE(timer->cancel()) << "cancelled once";
        clock->advance(1);
        vltest::pumpMainQueue();
        EXPECT_EQ(clock->pendingTimerCount(), 0u);
    }
}

TEST_F(MainTimerTest, AFiredTimerCannotBeCancelled) {
    bool ran = false;
    auto timer = pf::DispatchQueue::main()->after(1, [&] { ran = true; });
    clock->advance(1);
    vltest::pumpMainQueue();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(timer->cancel());
    EXPECT_FALSE(timer->isCancelled());
}

TEST_F(MainTimerTest, WorkNeverRunsOnceItsOwnerHasGone) {
    struct Case {
        const char* name;
        bool clockFiredFirst;
    };
    for (const Case& c :
         {Case{"gone before its time", false}, Case{"gone after the clock fired", true}}) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_shared<Held>();
        bool ran = false;
        pf::afterOnMain(1, std::weak_ptr<Held>(owner), [&ran](Held&) { ran = true; });
        if (c.clockFiredFirst) {
            clock->advance(1);
        }
        owner.reset();
        clock->advance(1);
        vltest::pumpMainQueue();
        EXPECT_FALSE(ran);
    }
}

TEST_F(MainTimerTest, TheOwnerIsHeldOnlyWhileTheWorkRunsOnTheMainThread) {
    // Its last holder lets go on the main thread, even when that was the timer.
    struct Owner {
        std::atomic<bool>* destroyedOnMain = nullptr;
        ~Owner() { *destroyedOnMain = pf::isMainThread(); }
    };
    std::atomic<bool> destroyedOnMain{false};
    auto owner = std::make_shared<Owner>();
    owner->destroyedOnMain = &destroyedOnMain;
    std::weak_ptr<Owner> watch = owner;
    std::shared_ptr<Owner> keeper = owner;
    owner.reset();
    // The work drops the last outside hold; the owner ends when the work returns.
    pf::afterOnMain(1, watch, [&keeper](Owner&) { keeper.reset(); });
    clock->advance(1);
    EXPECT_FALSE(watch.expired());
    vltest::pumpMainQueue();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(destroyedOnMain);
}

TEST_F(MainTimerTest, AQueueTimerScheduledFromTheMainThreadRunsInDeadlineOrder) {
    std::vector<int> order;
    pf::DispatchQueue::main()->after(2, [&] { order.push_back(2); });
    pf::DispatchQueue::main()->after(1, [&] { order.push_back(1); });
    auto dropped = pf::DispatchQueue::main()->after(1.5, [&] { order.push_back(15); });
    dropped->cancel();
    clock->advance(3);
    vltest::pumpMainQueue();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace

#include "platform/dispatch/RunLoop.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Thread.h"
#include "tests/support/RunLoopPump.h"

namespace {

TEST(RunLoopTest, BlocksPostedFromManyThreadsRunInOrderOnTheMainThread) {
    constexpr int kThreads = 4;
    constexpr int kBlocks = 200;
    std::vector<std::vector<int>> seen(kThreads);
    int total = 0;
    bool allOnMain = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                pf::RunLoop::main()->perform([&, t, i] {
                    allOnMain = allOnMain && pf::isMainThread();
                    seen[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    ASSERT_TRUE(vltest::pumpUntil([&] { return total == kThreads * kBlocks; }));
    for (auto& poster : posters) {
        poster.join();
    }
    EXPECT_TRUE(allOnMain);
    for (auto& list : seen) {
        ASSERT_EQ(list.size(), static_cast<size_t>(kBlocks));
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    }
}

TEST(RunLoopTest, RunOnceRunsWhatWasQueuedAndNestedPassesKeepTheOrder) {
    auto loop = pf::RunLoop::main();
    std::vector<std::string> order;
    loop->perform([&] {
        order.push_back("a");
        loop->perform([&] { order.push_back("later"); });
    });
    loop->perform([&] { order.push_back("b"); });
    EXPECT_TRUE(loop->runOnce());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(loop->runOnce());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "later"}));
    EXPECT_FALSE(loop->runOnce());

    // A block that runs the loop itself, as a screen does to draw an overlay at once, must not
    // overtake blocks queued before the ones it runs.
    order.clear();
    loop->perform([&] {
        order.push_back("outer");
        loop->perform([&] { order.push_back("posted-inside"); });
        loop->runOnce();
        order.push_back("outer-end");
    });
    loop->perform([&] { order.push_back("queued-next"); });
    vltest::pumpMainQueue();
    EXPECT_EQ(order,
              (std::vector<std::string>{"outer", "queued-next", "posted-inside", "outer-end"}));
}

TEST(RunLoopTest, FileDescriptorSourceWakesTheLoopUntilRemoved) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto loop = pf::RunLoop::main();
    std::string received;
    auto id = loop->addSource(fds[0], POLLIN, [&](short revents) {
        ASSERT_TRUE(revents & POLLIN);
        char buffer[16];
        auto n = ::read(fds[0], buffer, sizeof buffer);
        received.append(buffer, n > 0 ? n : 0);
    });
    std::thread writer([&] { ASSERT_EQ(::write(fds[1], "ping", 4), 4); });
    EXPECT_TRUE(vltest::pumpUntil([&] { return received == "ping"; }));
    writer.join();

    loop->removeSource(id);
    ASSERT_EQ(::write(fds[1], "more", 4), 4);
    vltest::pumpMainQueue();
    loop->runOnce(0);
    EXPECT_EQ(received, "ping");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(RunLoopTest, TimersFireOnTheLoopAsTheManualClockAdvances) {
    pf::ScopedManualClock clock(0.0);
    auto loop = pf::RunLoop::main();
    int repeating = 0;
    int oneShot = 0;
    auto every3 = loop->scheduleTimer(3, true, [&] { ++repeating; });
    auto once2 = loop->scheduleTimer(2, false, [&] { ++oneShot; });

    clock->advance(2.9);
    vltest::pumpMainQueue();
    EXPECT_EQ(repeating, 0);
    EXPECT_EQ(oneShot, 1);
    EXPECT_FALSE(once2->isValid());

    clock->advance(0.1);
    vltest::pumpMainQueue();
    EXPECT_EQ(repeating, 1);
    clock->advance(3);
    vltest::pumpMainQueue();
    EXPECT_EQ(repeating, 2);

    // Fires missed while the loop did not run are not made up for.
    clock->advance(10);
    vltest::pumpMainQueue();
    EXPECT_EQ(repeating, 3);
    clock->advance(3);
    vltest::pumpMainQueue();
    EXPECT_EQ(repeating, 4);

    every3->invalidate();
    clock->advance(30);
    vltest::pumpMainQueue();
    EXPECT_EQ(repeating, 4);
    EXPECT_EQ(oneShot, 1);
}

TEST(RunLoopTest, RunUntilReportsATimeOut) {
    EXPECT_FALSE(pf::RunLoop::main()->runUntil([] { return false; }, 0.02));
    EXPECT_FALSE(vltest::pumpUntil([] { return false; }, 0.02));
}

// Another event loop hosting this one runs a pass only when the loop's descriptors are ready.
// A block queued from another thread while a pass is under way must leave them ready when it
// was not run by that pass, or it waits for some unrelated wake-up (which may never come).
TEST(RunLoopTest, AHostedLoopIsWokenForEveryBlockQueuedDuringAPass) {
    // The race needs a post to land inside a pass: several rounds make missing it unlikely.
    constexpr int kRounds = 5;
    constexpr int kBlocks = 20000;
    const auto loop = pf::RunLoop::main();
    std::vector<pollfd> fds;
    for (auto [fd, events] : loop->descriptors()) {
        fds.push_back({fd, events, 0});
    }
    for (int round = 0; round < kRounds; ++round) {
        vltest::pumpMainQueue();
        int ran = 0;
        std::atomic<int> posted{0};
        std::thread poster([&] {
            for (int i = 0; i < kBlocks; ++i) {
                loop->perform([&] { ++ran; });
                ++posted;
            }
        });
        int stranded = 0;
        while (ran < kBlocks && stranded == 0) {
            // The bound only lets the loop look again; the verdict is the readiness check.
            ::poll(fds.data(), fds.size(), 1000);
            loop->runOnce(0);
            // Every block counted here was queued and its wake-up written before this look:
            // one not run yet must still show on the wake descriptor.
            const int waiting = posted.load() - ran;
            pollfd wake{fds[0].fd, POLLIN, 0};
            if (waiting > 0 && ::poll(&wake, 1, 0) == 0) {
                stranded = waiting;
            }
        }
        poster.join();
        ASSERT_EQ(stranded, 0) << "blocks left queued with the wake descriptor drained, round "
                               << round << " after " << ran << " blocks";
        vltest::pumpMainQueue();
        ASSERT_EQ(ran, kBlocks);
    }
}

TEST(RunLoopTest, NamedThreadRunsItsOwnLoopUntilStopped) {
    std::atomic<bool> ranOnThread{false};
    auto thread = pf::Thread::create("test.loop", [] { pf::RunLoop::current()->run(); });
    thread->start();
    thread->runLoop()->perform([&] {
        ranOnThread = pf::Thread::current() != nullptr && !pf::isMainThread() &&
                      pf::RunLoop::current()->isCurrent();
        pf::RunLoop::current()->stop();
    });
    thread->join();
    EXPECT_TRUE(ranOnThread);
    EXPECT_TRUE(thread->isFinished());
}

TEST(RunLoopDeathTest, RunningAnotherThreadsLoopIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ std::thread([] { pf::RunLoop::main()->runOnce(); }).join(); },
                 "does not own the run loop");
}

}  // namespace

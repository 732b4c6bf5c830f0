/*
 * Checks serial, global and main queues: order, exclusion, concurrency, delayed blocks and the
 * stop on a sync that would deadlock. The tests run on the main thread, so a block sent to the
 * main queue needs that thread to pump; pumpUntil does this while it polls a condition. Blocks
 * capture locals by reference, so each test waits for its blocks before those locals go out of
 * scope. Delays are driven by a manual clock where their order matters.
 */
#include "platform/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <latch>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ConditionLock.h"
#include "platform/dispatch/Thread.h"
#include "tests/support/RunLoopPump.h"

namespace {

using pf::DispatchQueue;
using pf::QueuePriority;

TEST(DispatchQueueTest, SerialQueueRunsBlocksOneAtATimeInOrder) {
    auto queue = DispatchQueue::serial("test.serial");
    constexpr int kProducers = 4;
    constexpr int kBlocks = 250;
    std::vector<std::vector<int>> seen(kProducers);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kBlocks; ++i) {
                queue->async([&, p, i] {
                    // fetch_add returns the count before the addition, so anything but 0 means
                    // another block was still inside.
                    if (inside.fetch_add(1) != 0) {
                        overlapped = true;
                    }
                    // The vectors have no lock of their own; the serial queue is what keeps these
                    // writes apart.
                    seen[p].push_back(i);
                    inside.fetch_sub(1);
                    done.fetch_add(1);
                });
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    queue->sync([] {});  // sync waits for everything queued before it
    EXPECT_EQ(done.load(), kProducers * kBlocks);
    EXPECT_FALSE(overlapped);
    for (auto& list : seen) {
        // Blocks of different producers may interleave, but each producer queued its numbers in
        // rising order, so its own list must come out sorted.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        EXPECT_EQ(list.size(), static_cast<size_t>(kBlocks));
    }
}

TEST(DispatchQueueTest, SyncRunsTheBlockOnTheQueueAndReturnsAfterIt) {
    auto queue = DispatchQueue::serial("test.sync");
    std::vector<int> order;
    queue->async([&] { order.push_back(1); });
    bool wasCurrent = false;
    queue->sync([&] {
        order.push_back(2);
        wasCurrent = queue->isCurrent();
    });
    // Needs no lock: sync has returned, so both earlier blocks are done and nothing else touches
    // the vector.
    order.push_back(3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(wasCurrent);

    int fromMain = 0;
    std::thread worker(
        [&] { DispatchQueue::main()->sync([&] { fromMain = pf::isMainThread(); }); });
    // The worker's sync cannot return until the main queue runs its block, so this thread has to
    // pump before it joins. Joining first would leave the two waiting for each other.
    ASSERT_TRUE(vltest::pumpUntil([&] { return fromMain != 0; }));
    worker.join();
}

TEST(DispatchQueueTest, IsCurrentTellsWhichQueueRunsTheCaller) {
    auto a = DispatchQueue::serial("test.a");
    auto b = DispatchQueue::serial("test.b");
    EXPECT_FALSE(a->isCurrent());
    EXPECT_TRUE(DispatchQueue::main()->isCurrent());
    struct Seen {
        bool aOnA, bOnA, mainOnA, globalInGlobal, aInGlobal;
    } seen{};
    a->sync([&] {
        seen.aOnA = a->isCurrent();
        seen.bOnA = b->isCurrent();
        seen.mainOnA = DispatchQueue::main()->isCurrent();
    });
    std::atomic<bool> done{false};
    DispatchQueue::global(QueuePriority::Low)->async([&] {
        seen.globalInGlobal = DispatchQueue::global(QueuePriority::Low)->isCurrent();
        seen.aInGlobal = a->isCurrent();
        done = true;
    });
    // The global block writes into locals of this test, so the results are read only after done is
    // set, which it does last.
    ASSERT_TRUE(vltest::pumpUntil([&] { return done.load(); }));
    EXPECT_TRUE(seen.aOnA);
    EXPECT_FALSE(seen.bOnA);
    EXPECT_TRUE(seen.mainOnA);  // sync from the main thread runs the block on it
    EXPECT_TRUE(seen.globalInGlobal);
    EXPECT_FALSE(seen.aInGlobal);
    EXPECT_EQ(a->label(), "test.a");
}

TEST(DispatchQueueTest, GlobalQueuesRunBlocksConcurrentlyAtEveryPriority) {
    for (auto priority : {QueuePriority::High, QueuePriority::Default, QueuePriority::Low,
                          QueuePriority::Background}) {
        // Each block waits for the other to start: only concurrent execution finishes.
        std::latch bothStarted(2);
        std::atomic<int> done{0};
        for (int i = 0; i < 2; ++i) {
            DispatchQueue::global(priority)->async([&] {
                bothStarted.arrive_and_wait();
                ++done;
            });
        }
        // Waiting inside the loop also keeps the latch and the counter alive until both blocks of
        // this priority have finished with them.
        ASSERT_TRUE(vltest::pumpUntil([&] { return done.load() == 2; }));
    }
}

TEST(DispatchQueueTest, BlocksWaitingOnLaterBlocksDoNotStarveThePool) {
    // More waiting blocks than cores: the pool adds a worker whenever one blocks.
    const int blocks = 4 * static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
    pf::ConditionLock arrived(0);
    std::atomic<int> done{0};
    for (int i = 0; i < blocks; ++i) {
        DispatchQueue::global()->async([&] {
            // The condition serves as a counter of arrivals. Each block adds one, then waits for
            // the full count; on 8 cores that is 32 blocks, of which the first 31 must wait while
            // the last still gets a worker. hardware_concurrency() may return 0, and the max then
            // gives 16 blocks.
            arrived.lock();
            arrived.unlockWithCondition(arrived.condition() + 1);
            arrived.lockWhenCondition(blocks);
            // Puts the same value back, so the next waiting block can get through in turn.
            arrived.unlockWithCondition(blocks);
            ++done;
        });
    }
    ASSERT_TRUE(vltest::pumpUntil([&] { return done.load() == blocks; }));
}

TEST(DispatchQueueTest, AfterRunsBlocksInDeadlineOrderThroughTheManualClock) {
    pf::ScopedManualClock clock(0.0);
    auto queue = DispatchQueue::serial("test.after");
    std::mutex mutex;
    std::vector<std::string> order;
    auto record = [&](std::string name) {
        // The name is copied because the block outlives this call; the mutex and the list are
        // captured by reference.
        return [&, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
        };
    };
    auto count = [&] {
        std::lock_guard lock(mutex);
        return order.size();
    };
    queue->after(2, record("two"));
    queue->after(1, record("one-a"));
    queue->after(1, record("one-b"));
    auto dropped = queue->after(1.5, record("cancelled"));
    std::vector<std::string> onMain;
    DispatchQueue::main()->after(1, [&] { onMain.push_back("main"); });
    EXPECT_TRUE(dropped->cancel());

    clock->advance(0.99);
    // An empty sync flushes whatever the advance might have queued, so a block that ran too early
    // would be counted here.
    queue->sync([] {});
    vltest::pumpMainQueue();
    EXPECT_EQ(count(), 0u);
    EXPECT_TRUE(onMain.empty());

    clock->advance(0.01);
    // At 1.0 both "one" blocks and the main queue's block are due. The clock only hands them to
    // their queues, so the test still waits for them to run.
    ASSERT_TRUE(vltest::pumpUntil([&] { return count() == 2 && onMain.size() == 1; }));
    clock->advance(5);
    ASSERT_TRUE(vltest::pumpUntil([&] { return count() == 3; }));
    // Once this returns the queue has finished its earlier blocks, and the list can be read
    // without the mutex.
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<std::string>{"one-a", "one-b", "two"}));
}

TEST(DispatchQueueTest, OnceRunsOneBlockAcrossThreads) {
    pf::OnceFlag flag;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // All eight threads may reach the flag together, yet the block must run once between them.
        threads.emplace_back([&] { pf::once(flag, [&] { ++runs; }); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(runs.load(), 1);
}

TEST(DispatchQueueTest, QueueFinishesItsWorkAfterTheLastHandleIsDropped) {
    std::atomic<int> done{0};
    {
        // The inner scope drops the only handle the test holds, possibly with blocks still
        // waiting; these must run all the same.
        auto queue = DispatchQueue::serial("test.dropped");
        for (int i = 0; i < 10; ++i) {
            queue->async([&] { ++done; });
        }
    }
    ASSERT_TRUE(vltest::pumpUntil([&] { return done.load() == 10; }));
}

TEST(DispatchQueueDeathTest, SyncOntoTheCurrentQueueStops) {
    // In this style the child runs the test program anew instead of continuing from a fork of a
    // process that already has worker threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto a = DispatchQueue::serial("test.deadlock.a");
    auto b = DispatchQueue::serial("test.deadlock.b");
    EXPECT_DEATH(a->sync([&] { a->sync([] {}); }), "\"test.deadlock.a\".*would deadlock");
    // The queue in the way is not the innermost one: a waits for b, whose block waits for a.
    // Checking the current queue alone would miss this.
    EXPECT_DEATH(a->sync([&] { b->sync([&] { a->sync([] {}); }); }), "would deadlock");
    // The test body is on the main thread, which already counts as being on the main queue.
    EXPECT_DEATH(DispatchQueue::main()->sync([] {}), "\"main\".*would deadlock");
}

}  // namespace

namespace {

TEST(DispatchQueueDeathTest, QueuesWorkInAForkedChild) {
    // The default death-test style forks without exec: the child needs its own workers.
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads after a multi-threaded fork";
#endif
    auto run = [] {
        std::atomic<bool> done{false};
        pf::DispatchQueue::global()->async([&] { done = true; });
        // A delayed block makes the child use a serial queue and a timer as well; whether it runs
        // is not checked.
        pf::DispatchQueue::serial("test.child")->after(0.001, [] {});
        if (vltest::pumpUntil([&] { return done.load(); })) {
            std::fprintf(stderr, "child ran its block\n");
        }
        // The child dies whether or not its block ran, so the message on stderr is what decides
        // the test.
        std::abort();
    };
    std::atomic<bool> parentRan{false};  // the parent has workers when it forks
    pf::DispatchQueue::global()->async([&] { parentRan = true; });
    ASSERT_TRUE(vltest::pumpUntil([&] { return parentRan.load(); }));
    EXPECT_DEATH(run(), "child ran its block");
}

}  // namespace

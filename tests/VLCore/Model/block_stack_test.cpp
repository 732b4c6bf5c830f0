/*
 * Checks that blocks pushed on a stack start newest first on a dispatch queue, that a running
 * block can push another, that unstarted blocks die with the controller, and that concurrent
 * pushes and drains run each block once. The ordering and lifetime tests park a serial queue at a
 * Gate, so the stack fills before anything is taken from it. The stress test instead lets threads
 * race and counts the runs of each block.
 */
#include "VLCore/Model/VLStackController.h"
#include "tests/support/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/ConditionLock.h"
#include "tests/support/RunLoopPump.h"

namespace {

using vltest::Gate;

// Blocks start on a serial queue here, so their start order is the order they ran in.
class BlockStackTest : public ::testing::Test {
  protected:
    std::shared_ptr<pf::DispatchQueue> queue = pf::DispatchQueue::serial("test.stack");
    VLStackController stack{queue};
    std::mutex mutex;
    std::vector<int> started;

    // Records its number under the mutex, because it runs on the queue while the test thread polls
    // the list.
    std::function<void()> block(int n) {
        return [this, n] {
            std::lock_guard lock(mutex);
            started.push_back(n);
        };
    }
    // Waits for at least count blocks, then returns a copy of the whole list, so an extra run
    // shows up as a mismatch.
    std::vector<int> startedSoFar(std::size_t count) {
        EXPECT_TRUE(vltest::pumpUntil([&] {
            std::lock_guard lock(mutex);
            return started.size() >= count;
        }));
        std::lock_guard lock(mutex);
        return started;
    }
};

TEST_F(BlockStackTest, NewestBlockStartsFirst) {
    Gate gate;
    queue->async([&] { gate.pass(); });  // holds the queue while blocks pile up
    for (int n = 1; n <= 5; ++n) {
        stack.addBlock(block(n));
    }
    gate.open();
    // All five were stacked before the first was taken, hence the exact reverse order.
    EXPECT_EQ(startedSoFar(5), (std::vector<int>{5, 4, 3, 2, 1}));

    Gate again;
    queue->async([&] { again.pass(); });
    stack.addBlock(block(6));
    stack.addBlock(block(7));
    again.open();
    // The list is cumulative: the second batch adds 7, 6 and shows that a drained stack can be
    // used again.
    EXPECT_EQ(startedSoFar(7), (std::vector<int>{5, 4, 3, 2, 1, 7, 6}));
}

TEST_F(BlockStackTest, BlockAddedByARunningBlockStillRuns) {
    // The outer block records nothing, so the expected list holds only 2. A lock held while a
    // block runs would hang here.
    stack.addBlock([this] { stack.addBlock(block(2)); });
    EXPECT_EQ(startedSoFar(1), (std::vector<int>{2}));
}

TEST(BlockStackLifetimeTest, BlocksNotStartedAreDroppedWithTheController) {
    auto queue = pf::DispatchQueue::serial("test.stack-lifetime");
    Gate gate;
    queue->async([&] { gate.pass(); });
    auto ran = std::make_shared<std::atomic<int>>(0);
    {
        VLStackController stack(queue);
        stack.addBlock([ran] { ++*ran; });
        stack.addBlock([ran] { ++*ran; });
    }
    // The controller is already gone when the queue is let through, so neither block can have
    // started before.
    gate.open();
    // Each sync returns after the work queued ahead of it; the second covers anything queued while
    // the first was waiting.
    queue->sync([] {});
    queue->sync([] {});
    EXPECT_EQ(ran->load(), 0);
    // Only the test's own pointer is left, so the dropped blocks were destroyed along with their
    // captures.
    EXPECT_EQ(ran.use_count(), 1);
}

// Many threads add while several drainers take from the stack at once: each block runs
// exactly once and no drainer takes from a stack another one has just emptied.
TEST(BlockStackStressTest, ConcurrentAddsAndDrainersRunEveryBlockOnce) {
    for (bool globalQueue : {true, false}) {
        VLStackController stack = globalQueue
                                      ? VLStackController()
                                      : VLStackController(pf::DispatchQueue::serial("test.s"));
        constexpr int kThreads = 4;
        constexpr int kBlocks = 500;
        std::vector<std::atomic<int>> runs(kThreads * kBlocks);
        std::atomic<int> total{0};
        std::atomic<int> producing{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kBlocks; ++i) {
                    // The id is copied because i moves on before the block runs; thread 2 with i =
                    // 7 owns counter 1007.
                    stack.addBlock([&, id = t * kBlocks + i] {
                        ++runs[id];
                        ++total;
                    });
                }
                --producing;
            });
            // Drains alongside the controller's own starts, often on an empty stack, for as long
            // as any thread is adding.
            threads.emplace_back([&] {
                while (producing > 0) {
                    stack.startNextBlock();
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        ASSERT_TRUE(vltest::pumpUntil([&] { return total.load() == kThreads * kBlocks; }));
        // A total of 2000 could hide one block run twice and another lost, so each counter is
        // checked.
        for (auto& count : runs) {
            ASSERT_EQ(count.load(), 1);
        }
    }
}

}  // namespace

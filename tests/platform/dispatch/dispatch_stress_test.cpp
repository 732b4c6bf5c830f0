// Several threads at once through queues, the pool, delayed blocks and the main queue; run
// repeatedly under ThreadSanitizer (./test --tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TestSeed.h"

namespace {

using pf::DispatchQueue;
using pf::QueuePriority;

TEST(DispatchStressTest, EachProducersBlocksKeepTheirOrderOnEveryQueue) {
    constexpr int kQueues = 4;
    constexpr int kProducers = 4;
    constexpr int kBlocks = 150;
    std::vector<std::shared_ptr<DispatchQueue>> queues;
    for (int q = 0; q < kQueues; ++q) {
        queues.push_back(
            DispatchQueue::serial("stress." + std::to_string(q), static_cast<QueuePriority>(q)));
    }
    // last[q][p]: the last sequence number producer p got through on queue q; only queue q
    // touches its row. onMain is only touched on the main thread.
    std::vector<std::vector<int>> last(kQueues, std::vector<int>(kProducers, -1));
    std::vector<int> onMain(kProducers, -1);
    std::atomic<bool> outOfOrder{false};
    std::atomic<int> done{0};
    int mainDone = 0;

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kBlocks; ++i) {
                for (int q = 0; q < kQueues; ++q) {
                    auto block = [&, p, q, i] {
                        if (last[q][p] != i - 1) {
                            outOfOrder = true;
                        }
                        last[q][p] = i;
                        ++done;
                    };
                    if (q + 1 < kQueues && i % 7 == 0) {
                        // A sync onto a later queue from inside a block: no cycles, no deadlock.
                        queues[q]->async([&, block, q] {
                            queues[q + 1]->sync([] {});
                            block();
                        });
                    } else {
                        queues[q]->async(block);
                    }
                }
                DispatchQueue::main()->async([&, p, i] {
                    if (onMain[p] != i - 1) {
                        outOfOrder = true;
                    }
                    onMain[p] = i;
                    ++mainDone;
                });
            }
        });
    }
    ASSERT_TRUE(vltest::pumpUntil([&] {
        return done.load() == kQueues * kProducers * kBlocks && mainDone == kProducers * kBlocks;
    }));
    for (auto& producer : producers) {
        producer.join();
    }
    EXPECT_FALSE(outOfOrder);
}

TEST(DispatchStressTest, DelayedBlocksScheduledFromManyThreadsRunInDeadlineOrder) {
    pf::ScopedManualClock clock(0.0);
    auto queue = DispatchQueue::serial("stress.after");
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    std::mutex mutex;
    std::vector<int> ranDeadlines;  // in tenths of a second
    std::atomic<int> plain{0};

    const std::uint32_t seed = vltest::testSeed(0);
    std::vector<std::thread> schedulers;
    for (int t = 0; t < kThreads; ++t) {
        schedulers.emplace_back([&, t] {
            std::mt19937 random(seed + static_cast<std::uint32_t>(t));
            for (int i = 0; i < kPerThread; ++i) {
                int tenths = 1 + static_cast<int>(random() % 50);
                queue->after(tenths / 10.0, [&, tenths] {
                    std::lock_guard lock(mutex);
                    ranDeadlines.push_back(tenths);
                });
            }
        });
    }
    for (auto& scheduler : schedulers) {
        scheduler.join();
    }
    // Plain blocks keep arriving on the same queue while the clock moves.
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop) {
            queue->async([&] { ++plain; });
            std::this_thread::yield();
        }
    });
    for (int step = 0; step < 12; ++step) {
        clock->advance(0.5);
    }
    stop = true;
    poster.join();
    queue->sync([] {});
    std::lock_guard lock(mutex);
    ASSERT_EQ(ranDeadlines.size(), static_cast<size_t>(kThreads * kPerThread));
    EXPECT_TRUE(std::is_sorted(ranDeadlines.begin(), ranDeadlines.end()));
}

TEST(DispatchStressTest, RealClockTimersFireInDeadlineOrder) {
    // A first timer holds the timer thread until every other timer is in, so the order seen
    // depends on the deadlines alone, however long scheduling takes on a busy machine.
    std::promise<void> holding, release;
    auto released = release.get_future().share();
    pf::Clock::schedule(pf::Clock::uptime(), [&holding, released] {
        holding.set_value();
        released.wait();
    });
    holding.get_future().wait();

    auto queue = DispatchQueue::serial("stress.real-clock");
    std::vector<int> order;
    std::atomic<int> count{0};
    constexpr int kTimers = 20;
    // Deadlines 1 ms apart, scheduled latest first; most are already due when released.
    const double base = pf::Clock::uptime();
    for (int i = kTimers - 1; i >= 0; --i) {
        pf::Clock::schedule(base + 0.001 * i, [&, i] {
            queue->async([&, i] {
                order.push_back(i);
                ++count;
            });
        });
    }
    release.set_value();
    ASSERT_TRUE(vltest::pumpUntil([&] { return count.load() == kTimers; }));
    queue->sync([] {});
    std::vector<int> expected(kTimers);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

TEST(DispatchStressTest, GlobalQueuesAtAllPrioritiesFinishMixedWork) {
    auto shared = DispatchQueue::serial("stress.shared");
    std::atomic<int> done{0};
    int guarded = 0;  // touched only on `shared`
    constexpr int kBlocks = 400;
    for (int i = 0; i < kBlocks; ++i) {
        auto priority = static_cast<QueuePriority>(i % 4);
        DispatchQueue::global(priority)->async([&, i] {
            if (i % 3 == 0) {
                shared->sync([&] { ++guarded; });
            } else {
                shared->async([&] { ++guarded; });
            }
            ++done;
        });
    }
    ASSERT_TRUE(vltest::pumpUntil([&] { return done.load() == kBlocks; }));
    int seen = 0;
    ASSERT_TRUE(vltest::pumpUntil([&] {
        shared->sync([&] { seen = guarded; });
        return seen == kBlocks;
    }));
}

}  // namespace

/*
 * Exercises a lock that carries an integer condition: a thread can wait until the lock is free and
 * the condition has a given value, and sets the next value as it unlocks. One test passes items
 * from several producers to a consumer, the other checks the results of the try and timed calls.
 */
#include "platform/dispatch/ConditionLock.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

namespace {

enum { kEmpty = 0, kHasItems = 1 };

TEST(ConditionLockTest, ProducersAndAConsumerHandOverThroughTheCondition) {
    pf::ConditionLock lock(kEmpty);
    std::deque<int> items;
    constexpr int kProducers = 3;
    constexpr int kItems = 300;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) {
                lock.lock();
                // Producer p adds the values from p * 300 to p * 300 + 299, so together the
                // producers cover 0 to 899 once each and the sorted result must equal its indices.
                items.push_back(p * kItems + i);
                lock.unlockWithCondition(kHasItems);
            }
        });
    }
    std::vector<int> taken;
    while (taken.size() < kProducers * kItems) {
        lock.lockWhenCondition(kHasItems);
        taken.push_back(items.front());
        items.pop_front();
        // The condition must match the deque at each unlock. Leaving kHasItems on an empty deque
        // would let the consumer call front() with nothing there.
        lock.unlockWithCondition(items.empty() ? kEmpty : kHasItems);
    }
    for (auto& producer : producers) {
        producer.join();
    }
    EXPECT_EQ(lock.condition(), kEmpty);
    std::sort(taken.begin(), taken.end());
    for (int i = 0; i < kProducers * kItems; ++i) {
        ASSERT_EQ(taken[i], i);
    }
}

TEST(ConditionLockTest, TryAndTimedLockingReportWhetherTheLockWasTaken) {
    pf::ConditionLock lock(5);
    EXPECT_FALSE(lock.tryLockWhenCondition(4));
    EXPECT_TRUE(lock.tryLockWhenCondition(5));
    // The lock is not recursive: even the thread that holds it is refused.
    EXPECT_FALSE(lock.tryLock());
    std::thread other([&] {
        EXPECT_FALSE(lock.tryLock());
        EXPECT_FALSE(lock.lockWhenCondition(5, 0.01));
    });
    other.join();
    lock.unlockWithCondition(7);
    EXPECT_EQ(lock.condition(), 7);
    EXPECT_TRUE(lock.lockWhenCondition(7, 1.0));
    lock.unlock();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

}  // namespace

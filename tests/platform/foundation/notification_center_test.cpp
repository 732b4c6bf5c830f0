/*
 * Posts notifications through a center and checks who receives them, in what order, on which
 * thread, and what holds once an observer is removed. An observer stays registered only while its
 * returned pointer is held, so the tests keep those pointers in locals even where nothing reads
 * them. The callbacks capture locals by reference, so removal has to take effect before those
 * locals die. Deliveries for the main queue posted from another thread wait until the test pumps
 * that queue, which is why some tests check counts both before and after pumping.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/dispatch/Thread.h"
#include "tests/support/RunLoopPump.h"

namespace {

using pf::Notification;
using pf::NotificationCenter;

TEST(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder) {
    NotificationCenter center;
    int senderA = 0;
    int senderB = 0;
    std::vector<std::string> calls;
    // Reads "count" without checking that it is there, so a post named "Changed" has to carry it.
    // The "Other" post carries nothing and never gets here.
    auto any = center.addObserver("Changed", [&](const Notification& note) {
        calls.push_back("any:" + *note.userInfo["count"].string());
    });
    auto onlyA = center.addObserver("Changed", &senderA, nullptr, [&](const Notification& note) {
        EXPECT_EQ(note.sender, &senderA);
        calls.push_back("a");
    });
    // An empty name matches all names, so this is the one observer that hears "Other".
    auto everything = center.addObserver(
        "", [&](const Notification& note) { calls.push_back("all:" + note.name); });

    pf::Value info(pf::Value::Dictionary{{"count", "1"}});
    center.post("Changed", &senderA, info);
    center.post("Changed", &senderB, pf::Value(pf::Value::Dictionary{{"count", "2"}}));
    center.post("Other");
    // Three calls for senderA, two for senderB because the sender filter leaves out onlyA, and one
    // for "Other": six entries, in registration order within a post.
    EXPECT_EQ(calls, (std::vector<std::string>{"any:1", "a", "all:Changed", "any:2", "all:Changed",
                                               "all:Other"}));
}

TEST(NotificationCenterTest, QueueObserversRunOnTheirQueue) {
    NotificationCenter center;
    auto queue = pf::DispatchQueue::serial("test.observer");
    std::atomic<int> onQueue{0};
    std::atomic<int> onMain{0};
    // The null sender accepts posts from anyone. A call on the wrong thread is not counted, so it
    // shows up below as a total that stays short.
    auto serialObserver = center.addObserver("Ping", nullptr, queue, [&](const Notification&) {
        if (queue->isCurrent()) {
            ++onQueue;
        }
    });
    auto mainObserver =
        center.addObserver("Ping", nullptr, pf::DispatchQueue::main(), [&](const Notification&) {
            if (pf::isMainThread()) {
                ++onMain;
            }
        });

    center.post("Ping");  // from the main thread: the main-queue observer runs at once
    EXPECT_EQ(onMain.load(), 1);
    // The main thread is blocked in join() and cannot run its queue, so post() has to return
    // without waiting for the main-queue observer. The count is therefore still 1 afterwards.
    std::thread([&] { center.post("Ping"); }).join();
    EXPECT_EQ(onMain.load(), 1);
    ASSERT_TRUE(vltest::pumpUntil([&] { return onMain.load() == 2 && onQueue.load() == 2; }));
}

TEST(NotificationCenterTest, ObserverRemovedDuringAPostIsNotCalledAfterwards) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // Declared ahead of the first observer because that callback captures it by reference. It is
    // filled in before the first post.
    std::shared_ptr<pf::NotificationObserver> second;
    auto first = center.addObserver("Post", [&](const Notification&) {
        calls.push_back("first");
        second.reset();  // dropping the last reference removes it
    });
    second = center.addObserver("Post", [&](const Notification&) { calls.push_back("second"); });
    center.post("Post");
    center.post("Post");
    // Both were registered when the first post began, so the post must notice the removal midway.
    // In the second post, reset() acts on an empty pointer and does nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first"}));
}

TEST(NotificationCenterTest, ObserverCanRemoveItselfInsideItsCall) {
    NotificationCenter center;
    int calls = 0;
    std::shared_ptr<pf::NotificationObserver> self;
    self = center.addObserver("Once", [&](const Notification&) {
        ++calls;
        // Runs inside the observer's own call, so removal must not wait for that call to end or it
        // would wait for itself.
        center.removeObserver(self);
    });
    center.post("Once");
    center.post("Once");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, QueuedDeliveryIsDroppedWhenTheObserverGoesFirst) {
    NotificationCenter center;
    int calls = 0;
    auto observer = center.addObserver("Late", nullptr, pf::DispatchQueue::main(),
                                       [&](const Notification&) { ++calls; });
    std::thread([&] { center.post("Late"); }).join();
    // The delivery is already queued, since join() saw the post return. The pointer stays held, so
    // remove() alone must cancel it.
    observer->remove();
    // Gives the queued delivery its chance to run; without this the zero would prove nothing.
    vltest::pumpMainQueue();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenterTest, RemovalFromAnotherThreadWaitsForTheRunningCall) {
    NotificationCenter center;
    std::atomic<bool> inCall{false};
    std::atomic<bool> removing{false};
    auto state = std::make_unique<int>(0);  // what the observer's owner frees after removal
    auto observer = center.addObserver("Slow", [&](const Notification&) {
        inCall = true;
        // Keeps the call running until the main thread is about to remove the observer, so the two
        // are sure to overlap.
        while (!removing) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 1000; ++i) {
            ++*state;
        }
    });
    std::thread poster([&] { center.post("Slow"); });
    while (!inCall) {
        std::this_thread::yield();
    }
    // Has to come before remove(): the call waits for this flag and remove() waits for the call,
    // so the other order would hang.
    removing = true;
    observer->remove();
    EXPECT_EQ(*state, 1000);  // the call finished before remove() returned
    state.reset();
    poster.join();
}

TEST(NotificationCenterTest, DefaultCenterIsShared) {
    int calls = 0;
    // The shared center outlives this test. The observer is declared after the counter, so it is
    // destroyed, and thereby removed, first.
    auto observer = NotificationCenter::defaultCenter().addObserver(
        "pf.test.default", [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("pf.test.default");
    EXPECT_EQ(calls, 1);
}

// Posters on several threads while others add and remove observers whose state is freed as
// soon as removal returns: a call after removal would touch freed memory.
TEST(NotificationCenterStressTest, ObserversComeAndGoDuringPosts) {
    NotificationCenter center;
    std::atomic<bool> stop{false};
    std::atomic<int> posts{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < 3; ++p) {
        threads.emplace_back([&] {
            while (!stop) {
                center.post("Stress", nullptr, pf::Value(pf::Value::Dictionary{{"n", 1}}));
                ++posts;
            }
        });
    }
    auto queue = pf::DispatchQueue::serial("test.stress-observers");
    constexpr int kRounds = 300;
    // removed[i]: observer i's removal has returned; any call it gets after that is late.
    std::vector<std::atomic<bool>> removed(3 * kRounds);
    std::atomic<int> lateCalls{0};
    for (int c = 0; c < 3; ++c) {
        threads.emplace_back([&, c] {
            for (int round = 0; round < kRounds; ++round) {
                // Gives each observer its own flag: thread 2 in round 299 uses 2 * 300 + 299 =
                // 899, the last of 900.
                const int index = c * kRounds + round;
                auto counter = std::make_unique<std::atomic<std::int64_t>>(0);
                auto observer =
                    center.addObserver("Stress", nullptr, c == 0 ? queue : nullptr,
                                       [&, index, raw = counter.get()](const Notification& note) {
                                           if (removed[static_cast<std::size_t>(index)]) {
                                               ++lateCalls;
                                           }
                                           *raw += *note.userInfo["n"].integer();
                                       });
                std::this_thread::yield();
                // The order matters: removal returns, then the flag is raised, then the counter is
                // freed. Raising the flag earlier would count permitted calls as late.
                observer.reset();
                removed[static_cast<std::size_t>(index)] = true;
                counter.reset();
            }
        });
    }
    // Threads 0 to 2 post and 3 to 5 add and remove. The latter are joined first so that posts
    // continue through all their rounds.
    for (std::size_t i = 3; i < threads.size(); ++i) {
        threads[i].join();
    }
    stop = true;
    for (std::size_t i = 0; i < 3; ++i) {
        threads[i].join();
    }
    // An empty block on a serial queue returns after the blocks queued before it, so a late call
    // is counted before the check and while the captured locals still exist.
    queue->sync([] {});
    EXPECT_EQ(lateCalls.load(), 0) << "observers were called after their removal returned";
    EXPECT_GT(posts.load(), 0);
}

}  // namespace

/*
 * Follows a named thread through creation, start, cancel and join, and checks what the
 * current-thread query returns inside and outside it. A condition lock carries the hand-over: the
 * body records its name and its own handle, sets the condition to 1, and only then does the test
 * look at the running state.
 */
#include "platform/dispatch/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <atomic>

#include "platform/dispatch/ConditionLock.h"
#include "platform/dispatch/RunLoop.h"

namespace {

TEST(ThreadTest, RunsItsBodyNamedUntilCancelled) {
    pf::ConditionLock started(0);
    std::atomic<int> loops{0};
    std::string seenName;
    std::shared_ptr<pf::Thread> seenSelf;
    auto thread = pf::Thread::create("vorlin.indexing-thread", [&] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seenName = name;
        seenSelf = pf::Thread::current();
        started.lock();
        started.unlockWithCondition(1);
        // Cancelling is cooperative: the body ends because it polls this flag, and without the
        // check join would wait for ever.
        while (!pf::Thread::current()->isCancelled()) {
            ++loops;
            std::this_thread::yield();
        }
    });
    EXPECT_FALSE(thread->isExecuting());
    thread->start();
    thread->start();  // a second start does nothing
    started.lockWhenCondition(1);
    started.unlock();
    EXPECT_TRUE(thread->isExecuting());
    EXPECT_FALSE(thread->isCancelled());
    thread->cancel();
    thread->join();
    EXPECT_TRUE(thread->isCancelled());
    EXPECT_TRUE(thread->isFinished());
    EXPECT_FALSE(thread->isExecuting());
    EXPECT_EQ(seenName, "vorlin.indexing");  // the system keeps 15 bytes
    EXPECT_EQ(seenSelf, thread);
    EXPECT_EQ(thread->name(), "vorlin.indexing-thread");
    EXPECT_EQ(pf::Thread::current(), nullptr);
    EXPECT_TRUE(pf::isMainThread());
}

}  // namespace

/*
 * Checks operation queues: their width, order, cancellation, dependencies, completion blocks,
 * suspension and operations that finish later on another thread. Gates and latches hold operations
 * at known points, so the tests don't depend on timing: one gate tells that an operation has
 * started, another keeps it from going on. Most tests end by waiting for the queue or an
 * operation, which also keeps the captured locals alive long enough.
 */
#include "platform/dispatch/OperationQueue.h"
#include "tests/support/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <vector>

#include "platform/dispatch/ConditionLock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Thread.h"
#include "tests/support/RunLoopPump.h"

namespace {

using pf::Operation;
using pf::OperationQueue;

TEST(OperationQueueTest, NeverRunsMoreOperationsThanItsWidth) {
    for (int width : {1, 2, 3}) {
        OperationQueue queue("test.width", width);
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        for (int i = 0; i < 24; ++i) {
            queue.addOperation([&] {
                int now = ++running;
                int seen = peak.load();
                // Raises peak to now unless it is already as high. A failed exchange reloads seen,
                // so with now at 2 and another thread having just stored 3, the loop ends and
                // leaves the 3.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                // Gives other workers a chance to overlap with this operation while it is still
                // counted as running.
                std::this_thread::yield();
                --running;
            });
        }
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(queue.operationCount(), 0u);
        EXPECT_LE(peak.load(), width) << "width " << width;
        EXPECT_GE(peak.load(), 1);
    }
}

TEST(OperationQueueTest, WidthOneRunsInOrderAndWidthTwoRunsTwoAtOnce) {
    OperationQueue serial("test.serial", 1);
    std::vector<int> order;
    for (int i = 0; i < 20; ++i) {
        // The vector has no lock: with width 1 the operations never overlap, and it is read only
        // after the queue has finished.
        serial.addOperation([&order, i] { order.push_back(i); });
    }
    serial.waitUntilAllOperationsAreFinished();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(order[i], i);
    }

    // Two operations that each wait for the other to start finish only when run side by side.
    OperationQueue two("test.two", 2);
    std::latch bothStarted(2);
    two.addOperation([&] { bothStarted.arrive_and_wait(); });
    // Were the second operation held back until the first ended, the first would wait at the latch
    // for good and the test would hang.
    two.addOperation([&] { bothStarted.arrive_and_wait(); });
    two.waitUntilAllOperationsAreFinished();
}

using vltest::Gate;

TEST(OperationQueueTest, CancelledOperationsSkipTheirWorkButStillFinish) {
    OperationQueue queue("test.cancel", 1);
    Gate entered;
    Gate gate;
    queue.addOperation([&] {
        entered.open();
        gate.pass();
    });
    entered.pass();  // the slot is taken before anything is cancelled
    std::atomic<bool> ran{false};
    std::atomic<bool> completed{false};
    auto cancelled = std::make_shared<pf::BlockOperation>([&] { ran = true; });
    cancelled->setCompletionBlock([&] { completed = true; });
    queue.addOperation(cancelled);
    // The count covers the operation that is running as well as the one waiting behind it.
    EXPECT_EQ(queue.operationCount(), 2u);

    // The blocking operation does not look at its cancellation and still ends through the gate.
    // The waiting one has not begun, so its work is skipped.
    queue.cancelAllOperations();
    EXPECT_TRUE(cancelled->isCancelled());
    gate.open();
    cancelled->waitUntilFinished();
    EXPECT_TRUE(cancelled->isFinished());
    // Cancelling skips the work but not the completion block, so code that relies on the
    // completion block still hears from a cancelled operation.
    EXPECT_TRUE(completed);
    EXPECT_FALSE(ran);
    queue.waitUntilAllOperationsAreFinished();
}

// A long job that checks for cancellation between steps, as a search does.
class StepsOperation : public Operation {
  public:
    std::atomic<int> steps{0};
    Gate started;
    Gate proceed;
    void main() override {
        started.open();
        proceed.pass();
        // Cancellation is cooperative: cancel() does not interrupt main(), which has to look for
        // itself. The step limit ends the loop even if no cancellation comes.
        while (!isCancelled() && steps < 1000000) {
            ++steps;
        }
    }
};

TEST(OperationQueueTest, RunningOperationSeesItsCancellation) {
    OperationQueue queue("test.running-cancel");
    auto operation = std::make_shared<StepsOperation>();
    queue.addOperation(operation);
    // Returns once main() has been entered, so isExecuting() is certain to be true on the next
    // line.
    operation->started.pass();
    EXPECT_TRUE(operation->isExecuting());
    operation->cancel();
    // Opened only after cancel(), so the first check of the loop already sees the cancellation and
    // the step count is exactly 0. The other way round, some steps could slip in.
    operation->proceed.open();
    operation->waitUntilFinished();
    EXPECT_EQ(operation->steps.load(), 0);
    EXPECT_FALSE(operation->isExecuting());
}

TEST(OperationQueueTest, DependenciesRunFirstEvenAcrossQueues) {
    OperationQueue first("test.first", 1);
    OperationQueue second("test.second");
    std::mutex mutex;
    std::vector<std::string> order;
    auto log = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
        };
    };
    Gate gate;
    // Takes the only slot of the first queue, so a cannot run before the gate opens and b is still
    // unready when it is checked.
    first.addOperation([&] { gate.pass(); });
    auto a = std::make_shared<pf::BlockOperation>(log("a"));
    auto b = std::make_shared<pf::BlockOperation>(log("b"));
    b->addDependency(a);
    second.addOperation(b);  // queued before its dependency can run
    first.addOperation(a);
    EXPECT_FALSE(b->isReady());
    gate.open();
    // Waiting on the second queue is enough: b cannot finish before a, though a belongs to the
    // other queue.
    second.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
}

TEST(OperationQueueTest, CompletionRunsBeforeWaitersAreReleased) {
    OperationQueue queue("test.completion");
    std::atomic<int> completions{0};
    std::vector<std::shared_ptr<Operation>> operations;
    for (int i = 0; i < 16; ++i) {
        auto operation = std::make_shared<pf::BlockOperation>([] {});
        operation->setCompletionBlock([&] { ++completions; });
        operations.push_back(operation);
        queue.addOperation(operation);
    }
    for (auto& operation : operations) {
        operation->waitUntilFinished();
    }
    // Checked with no further wait: once waitUntilFinished() returns, that operation's completion
    // block must already have run.
    EXPECT_EQ(completions.load(), 16);
}

TEST(OperationQueueTest, SuspendedQueueHoldsItsOperations) {
    OperationQueue queue("test.suspended");
    // Suspended before anything is added, so neither operation can start and the count of 2 is
    // exact.
    queue.setSuspended(true);
    std::atomic<int> ran{0};
    queue.addOperation([&] { ++ran; });
    queue.addOperation([&] { ++ran; });
    EXPECT_EQ(queue.operationCount(), 2u);
    EXPECT_EQ(ran.load(), 0);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 2);
}

// Finishes later, from another thread, as an operation around a network request does.
class AsyncOperation : public Operation {
  public:
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return executing_; }
    bool isFinished() const override { return finished_; }
    void start() override {
        executing_ = true;
        // The queue cannot see the flags change by themselves, so each change is followed by
        // stateDidChange(), here and again when the operation finishes.
        stateDidChange();
        // Capturing self keeps the operation alive until the run loop gets to the block, even if
        // every other holder has let go by then.
        pf::RunLoop::main()->perform([this, self = shared_from_this()] {
            executing_ = false;
            finished_ = true;
            stateDidChange();
        });
    }

  private:
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
};

TEST(OperationQueueTest, AsynchronousOperationHoldsItsSlotUntilItSaysItFinished) {
    OperationQueue queue("test.async", 1);
    auto async = std::make_shared<AsyncOperation>();
    std::atomic<bool> nextRan{false};
    queue.addOperation(async);
    queue.addOperation([&] { nextRan = true; });
    // The operation finishes on the main run loop, so this thread has to pump. Blocking in
    // waitUntilAllOperationsAreFinished() at this point could keep that block from running.
    ASSERT_TRUE(vltest::pumpUntil([&] { return async->isFinished(); }));
    ASSERT_TRUE(vltest::pumpUntil([&] { return nextRan.load(); }));
    queue.waitUntilAllOperationsAreFinished();
}

TEST(OperationQueueTest, PendingOperationsRunAfterTheQueueIsGone) {
    std::shared_ptr<Operation> last;
    std::atomic<int> ran{0};
    {
        OperationQueue queue("test.gone", 1);
        for (int i = 0; i < 5; ++i) {
            // addOperation returns the operation it made from the block, which gives the test
            // something to wait on after the queue object is gone. With width 1 the last one runs
            // after the other four, so its end means all 5 have run.
            last = queue.addOperation([&] { ++ran; });
        }
    }
    last->waitUntilFinished();
    EXPECT_EQ(ran.load(), 5);
}

TEST(OperationQueueDeathTest, AddingAnOperationTwiceStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The queue is suspended inside the statement so that the first add is still waiting at the
    // second; otherwise the operation might have finished in between.
    EXPECT_DEATH(
        {
            OperationQueue queue;
            queue.setSuspended(true);
            auto operation = std::make_shared<pf::BlockOperation>([] {});
            queue.addOperation(operation);
            queue.addOperation(operation);
        },
        "already queued");
}

}  // namespace

// The run-loop operation's life cycle: forward-only states, starting twice, finishing off the
// run-loop thread.
#include "libBetaKit/BKRunLoopOperation.h"

#include <gtest/gtest.h>

#include "tests/support/RunLoopPump.h"

namespace {

// Drives a run-loop operation through its states on the main run loop and counts how often its
// hooks are called. Probe makes finishWithError() public so that a test can finish the operation
// itself, from the right thread or the wrong one. An operation has to be started, and the main
// queue pumped, before its start hook is checked.
class Probe : public BKRunLoopOperation {
  public:
    int started = 0;
    int willFinish = 0;
    using BKRunLoopOperation::finishWithError;

  protected:
    void operationDidStart() override { ++started; }
    void operationWillFinish() override { ++willFinish; }
};

}  // namespace

TEST(BKRunLoopOperation, RunsOnTheMainRunLoopAndFinishesOnce) {
    auto operation = std::make_shared<Probe>();
    std::vector<std::string> keys;
    // Observers are called twice for a change, before it with false and after it with true; both
    // share one list to show the overall order.
    operation->addObserver("isExecuting", [&](std::string_view k, bool d) {
        keys.push_back(std::string(d ? "did " : "will ") + std::string(k));
    });
    operation->addObserver("isFinished", [&](std::string_view k, bool d) {
        keys.push_back(std::string(d ? "did " : "will ") + std::string(k));
    });
    operation->start();
    EXPECT_EQ(operation->state(), BKRunLoopOperation::kStateExecuting);
    operation->start();  // not ready any more: nothing happens
    vltest::pumpMainQueue();
    EXPECT_EQ(operation->started, 1);
    std::thread([&] { operation->finishWithError(pf::Error("x", 1)); }).join();
    EXPECT_EQ(operation->state(), BKRunLoopOperation::kStateExecuting);  // off the thread
    operation->finishWithError(pf::Error("first", 1));
    // The second finish is ignored: the first error stays and the hook has run once.
    operation->finishWithError(pf::Error("second", 2));
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(operation->error()->domain, "first");
    EXPECT_EQ(operation->willFinish, 1);
    // In the second change the isFinished pair lies inside the isExecuting pair, so both keys have
    // changed before either "did" is sent.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"will isExecuting", "did isExecuting", "will isExecuting",
                                        "will isFinished", "did isFinished", "did isExecuting"}));
}

TEST(BKRunLoopOperationDeathTest, AStateMovingBackwardsStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto operation = std::make_shared<Probe>();
    // Moving forward from 0 to 1 is allowed, which sets up the step back.
    operation->setState(BKRunLoopOperation::kStateExecuting);
    EXPECT_DEATH(operation->setState(BKRunLoopOperation::kStateReady),
                 "state may only move forward \\(from 1 to 0\\)");
}

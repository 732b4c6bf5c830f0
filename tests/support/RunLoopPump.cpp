#include "tests/support/RunLoopPump.h"

#include "platform/dispatch/RunLoop.h"

namespace vltest {

::testing::AssertionResult pumpUntil(const std::function<bool()>& condition,
                                     double timeoutSeconds) {
    if (pf::RunLoop::main()->runUntil(condition, timeoutSeconds)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "condition still false after pumping the main run loop for " << timeoutSeconds
           << " s";
}

void pumpMainQueue() {
    // Bounded, so a block that keeps re-posting itself cannot hang the test.
    for (int pass = 0; pass < 10000 && pf::RunLoop::main()->runOnce(0); ++pass) {
    }
}

void advanceAndPump(pf::ManualClock& clock, double seconds, double step) {
    pumpMainQueue();
    for (double left = seconds; left > 0; left -= step) {
        clock.advance(left < step ? left : step);
        pumpMainQueue();
    }
}

}  // namespace vltest

/*
 * Drives the main run loop from the calling thread, with an optional hook that every pump shares.
 * The hook runs ahead of the condition or the loop's own pass, so what it causes can be seen at
 * once.
 */
#include "tests/support/RunLoopPump.h"

#include "platform/dispatch/RunLoop.h"

namespace vltest {

namespace {
std::function<void()>& passHook() {
    static std::function<void()> hook;
    return hook;
}
}  // namespace

void setPumpPassHook(std::function<void()> hook) {
    passHook() = std::move(hook);
}

::testing::AssertionResult pumpUntil(const std::function<bool()>& condition,
                                     double timeoutSeconds) {
    auto combined = [&] {
        if (passHook())
            passHook()();
        return condition();
    };
    // The choice is made once, at the start: a hook installed during the wait is not picked up.
    if (pf::RunLoop::main()->runUntil(passHook() ? combined : condition, timeoutSeconds)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "condition still false after pumping the main run loop for " << timeoutSeconds
           << " s";
}

void pumpMainQueue() {
    // Bounded, so a block that keeps re-posting itself cannot hang the test.
    for (int pass = 0; pass < 10000; ++pass) {
        if (passHook())
            passHook()();
        if (!pf::RunLoop::main()->runOnce(0))
            break;
    }
}

void advanceAndPump(pf::ManualClock& clock, double seconds, double step) {
    pumpMainQueue();
    // The last step is cut to what is left: 0.12 seconds by 0.05 advances 0.05, 0.05 and about
    // 0.02. The step must be above zero for the loop to end.
    for (double left = seconds; left > 0; left -= step) {
        clock.advance(left < step ? left : step);
        pumpMainQueue();
    }
}

}  // namespace vltest

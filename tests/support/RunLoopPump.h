#pragma once
// Drives the main run loop from tests instead of sleeping: pump until a condition holds.

#include <gtest/gtest.h>

#include <functional>

#include "platform/dispatch/Clock.h"

namespace vltest {

// Only a safety net: a wait ends on its event; reaching this fails with what was awaited.
inline constexpr double kDefaultPumpTimeout = 180.0;

// Runs the main run loop until `condition` holds. Fails (as an assertion result naming the
// time-out) when it still does not hold after `timeoutSeconds` of real time.
//   ASSERT_TRUE(vltest::pumpUntil([&] { return done; }));
::testing::AssertionResult pumpUntil(const std::function<bool()>& condition,
                                     double timeoutSeconds = kDefaultPumpTimeout);

// Installs work to do in every pass of the pumps besides the run loop's own (the interface
// harness serves Qt's events there); an empty function removes it.
void setPumpPassHook(std::function<void()> hook);

// Runs what is queued on the main run loop now, and what those blocks queue, until it is idle.
void pumpMainQueue();

// Moves a manual clock forward by `seconds` in steps of at most `step`, pumping the main queue
// before and after each step, so that blocks the clock's timers queue run near their time and
// timers they schedule fire within the same call.
void advanceAndPump(pf::ManualClock& clock, double seconds, double step = 0.05);

}  // namespace vltest

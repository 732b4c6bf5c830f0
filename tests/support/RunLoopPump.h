#pragma once
// Drives the main run loop from tests instead of sleeping: pump until a condition holds.

#include <gtest/gtest.h>

#include <functional>

namespace vltest {

inline constexpr double kDefaultPumpTimeout = 10.0;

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

}  // namespace vltest

// Waits of the kits' tests: for an event, never for a duration. The wall bound is only a safety
// net against a hang, minutes long, and a failure says what was seen when it gave up.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/RunLoopPump.h"

namespace vltest {

inline constexpr double kKitSafetyNetSeconds = 300;

// Runs the main run loop until `condition` holds.
inline ::testing::AssertionResult pumpUntilSeen(const std::function<bool()>& condition,
                                                const std::function<std::string()>& seen) {
    if (pumpUntil(condition, kKitSafetyNetSeconds))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "still not so after " << kKitSafetyNetSeconds << " s; saw: " << seen();
}

}  // namespace vltest

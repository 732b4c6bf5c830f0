// Seeds of random tests: each run prints its seed, and VL_TEST_SEED replays a failing one.
#pragma once

#include <cstdint>

namespace vltest {

// The seed a random test runs with: VL_TEST_SEED when it is set, else `fallback`. Prints the
// seed and records it with the test's result, so that a failure can be replayed with
//   VL_TEST_SEED=<seed> ./test -- -R <test>
// A test that needs several generators derives them from this one seed.
std::uint32_t testSeed(std::uint32_t fallback);

// The same with a fresh seed from the system's random source as the fallback, for tests that
// should see new cases on every run.
std::uint32_t freshTestSeed();

}  // namespace vltest

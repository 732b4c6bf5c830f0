// Seeds of random tests, taken from VL_TEST_SEED or the caller, and printed.
#include "tests/support/TestSeed.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace vltest {

namespace {

// Settles one 32-bit seed per call: VL_TEST_SEED when the whole of it parses, otherwise the
// caller's fallback. Whichever is taken goes out through announce.
std::uint32_t announce(std::uint32_t seed, const char* source) {
    std::printf("[   SEED   ] %u (%s; replay with VL_TEST_SEED=%u)\n", seed, source, seed);
    // Flushed at once, so the seed is already out if the test then crashes.
    std::fflush(stdout);
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}

}  // namespace

std::uint32_t testSeed(std::uint32_t fallback) {
    const char* text = std::getenv("VL_TEST_SEED");
    if (!text || !*text) {
        return announce(fallback, "the test's own");
    }
    std::uint32_t seed = 0;
    const char* end = text + std::strlen(text);
    // The whole text must be digits: "12x" stops at the x, "-1" matches nothing, and 4294967296 is
    // out of range.
    auto [stop, error] = std::from_chars(text, end, seed);
    if (error != std::errc() || stop != end) {
        ADD_FAILURE() << "VL_TEST_SEED is not a number from 0 to 4294967295: " << text;
        return announce(fallback, "the test's own");
    }
    return announce(seed, "from VL_TEST_SEED");
}

std::uint32_t freshTestSeed() {
    // The random value is drawn even when VL_TEST_SEED then replaces it.
    return testSeed(std::random_device{}());
}

}  // namespace vltest

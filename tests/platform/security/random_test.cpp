// Secure random bytes: filled completely, never repeated, and a failing kernel source
// makes the call fail instead of quietly handing out something weaker.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstddef>

#include "platform/foundation/Log.h"
#include "platform/security/Random.h"
#include "tests/platform/security/DenyGetrandom.h"

namespace {

// Checks both ways of getting secure random data, a newly returned buffer and a caller's buffer
// filled in place, first with the kernel source working and then in a child process where it is
// denied. A good draw is judged by its length and spread of values; a failed one must show in the
// result, the error and the log alike.
TEST(Random, FillsEveryRequestedByte) {
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{257},
                               std::size_t{1} << 20}) {
        SCOPED_TRACE(length);
        pf::Error error;
        auto bytes = pf::randomBytes(length, &error);
        ASSERT_TRUE(bytes) << error.debugDescription();
        ASSERT_EQ(bytes->size(), length);
        // Short draws miss values by chance, so only the 1 << 20 length gets this check: each
        // value is then expected about 4096 times.
        if (length >= 1024) {
            // A megabyte that was really filled holds every byte value.
            std::bitset<256> seen;
            for (auto byte : *bytes) {
                seen.set(byte);
            }
            EXPECT_TRUE(seen.all());
        }
    }
}

TEST(Random, DrawsDiffer) {
    auto a = pf::randomBytes(32);
    auto b = pf::randomBytes(32);
    ASSERT_TRUE(a && b);
    // Two independent 32-byte draws match with probability 2^-256, so equality means repeated
    // output.
    EXPECT_NE(*a, *b);
}

TEST(RandomDeathTest, FailingKernelSourceFailsTheCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The denial ends with the child, whose exit code is 0 only if every condition holds. The
    // buffer starts as 0xee so that zeros prove the failed call wiped it.
    EXPECT_EXIT(
        {
            pf::test::denyGetrandom();
            pf::LogCapture log;
            pf::Bytes buffer(24, 0xee);
            pf::Error error;
            const bool filled = pf::fillRandomBytes(buffer, &error);
            const bool zeroed = buffer == pf::Bytes(24, 0);
            auto bytes = pf::randomBytes(16);
            const bool logged = log.contains("Secure random source failed");
            _exit(!filled && zeroed && !bytes && error.is(pf::kPOSIXErrorDomain, ENOSYS) && logged
                      ? 0
                      : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Threads started after a kit asked for alternate stacks: each runs its code on a stack of
// the size asked for, and gives it back when it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/signalsafe/AlternateStack.h"

namespace {

using pf::signalsafe::AlternateStack;

// True while any page of [base, base + size) is still mapped.
bool mapped(void* base, std::size_t size) {
    std::vector<unsigned char> pages((size + ::getpagesize() - 1) / ::getpagesize());
    return ::mincore(base, size, pages.data()) == 0 || errno != ENOMEM;
}

TEST(AlternateStackTest, EveryLaterThreadRunsWithAStackOfTheSizeAskedAndGivesItBack) {
    constexpr std::size_t kSize = 256 * 1024;  // above what a sanitizer runtime installs itself
    AlternateStack::request(kSize);
    ASSERT_EQ(AlternateStack::requestedSize(), kSize);
    AlternateStack::request(kSize / 2);  // a smaller ask never shrinks it
    ASSERT_EQ(AlternateStack::requestedSize(), kSize);

    for (int round = 0; round < 32; ++round) {
        stack_t seen{};
        std::thread([&seen] { ::sigaltstack(nullptr, &seen); }).join();
        ASSERT_FALSE(seen.ss_flags & SS_DISABLE) << "round " << round;
        ASSERT_GE(seen.ss_size, kSize) << "round " << round;
        // The thread has ended: its stack is unmapped, not left behind for each thread started.
        // (Under AddressSanitizer the runtime takes down whatever stack a thread ends with too.)
        EXPECT_FALSE(mapped(seen.ss_sp, seen.ss_size)) << "round " << round;
    }
}

}  // namespace

// Threads started after a kit asked for alternate stacks: each runs its code on a stack of
// the size asked for, and gives it back when it ends. Threads already running when it asked get
// one too, unless they block the signal that hands it over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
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

TEST(AlternateStackTest, ThreadsAlreadyRunningGetAStackOfTheSizeAsked) {
    // Larger than any earlier ask in this process, so that none of these threads has one.
    constexpr std::size_t kLarger = 1024 * 1024;
    constexpr int kWaiting = 4;
    std::atomic<std::uint32_t> go{0};
    std::vector<stack_t> seen(kWaiting + 1);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i <= kWaiting; ++i) {
        const bool blocking = i == kWaiting;
        threads.emplace_back([&, i, blocking] {
            if (blocking) {
                sigset_t all;
                sigfillset(&all);
                ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
            }
            ready.fetch_add(1);
            go.wait(0);
            ::sigaltstack(nullptr, &seen[i]);
        });
    }
    while (ready.load() <= kWaiting) {
        std::this_thread::yield();
    }
    AlternateStack::request(kLarger);
    go.store(1);
    go.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kWaiting; ++i) {
        EXPECT_FALSE(seen[i].ss_flags & SS_DISABLE) << "thread " << i;
        EXPECT_GE(seen[i].ss_size, kLarger) << "thread " << i;
    }
    // One that blocks every signal is left as it was (and the ask does not wait for it).
    EXPECT_TRUE((seen[kWaiting].ss_flags & SS_DISABLE) || seen[kWaiting].ss_size < kLarger);
}

}  // namespace

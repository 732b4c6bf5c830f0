// Threads started after a kit asked for alternate stacks: each runs its code on a stack of
// the size asked for, and gives it back when it ends. Threads already running when it asked get
// one too, unless they block the signal that hands it over; one that ends in the middle of the
// hand-over is not waited for; one started just before the ask gets its own when it first runs.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/signalsafe/AlternateStack.h"
#include "tests/support/ChildProcess.h"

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

// The thread that ends in the middle of a pass: chosen while it takes signals, it blocks them
// once the pass has chosen it, takes the offer off its queue unanswered, and ends.
std::atomic<std::uint32_t> gEndingMayBlock{0};
std::atomic<std::uint32_t> gEndingBlocks{0};

void letTheEndingThreadBlock() {
    gEndingMayBlock.store(1);
    gEndingMayBlock.notify_all();
    gEndingBlocks.wait(0);
}

TEST(AlternateStackTest, AThreadThatEndsDuringTheHandOverIsNotWaitedFor) {
    AlternateStack::request(64 * 1024);
    std::atomic<std::uint32_t> running{0};
    std::thread ending([&running] {
        running.store(1);
        running.notify_all();
        gEndingMayBlock.wait(0);
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        gEndingBlocks.store(1);
        gEndingBlocks.notify_all();
        int taken = 0;
        ::sigwait(&all, &taken);
    });
    running.wait(0);  // takes signals now, so the pass offers it one
    AlternateStack::setBeforeOffersSentForTesting(letTheEndingThreadBlock);
    AlternateStack::ExistingThreadsPass pass = AlternateStack::offerToExistingThreads();
    AlternateStack::setBeforeOffersSentForTesting(nullptr);
    // Ends it too where no offer reached it.
    letTheEndingThreadBlock();
    ::pthread_kill(ending.native_handle(), SIGUSR1);
    ending.join();
    // Waiting on for it would have taken the pass to its deadline, with the offer unanswered.
    EXPECT_EQ(pass.ended, 1u);
    EXPECT_EQ(pass.unanswered, 0u);
}

// In a fresh process: a thread started just before the first ask, which glibc still holds with
// every signal blocked when the pass over running threads looks at it. It shares one processor
// with the asking thread, which runs in real time (where it may) until the ask is over: the new
// thread has not run yet then, as on a busy machine.
struct JustStarted {
    std::atomic<std::uint32_t> asked{0};
    stack_t seen{};
};

void* checkAfterTheAsk(void* pointer) {
    auto* started = static_cast<JustStarted*>(pointer);
    started->asked.wait(0);
    ::sigaltstack(nullptr, &started->seen);
    return nullptr;
}

TEST(AlternateStackChild, ThreadStartedJustBeforeTheFirstAsk) {
    if (std::getenv("ALTERNATE_STACK_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as a child process";
    constexpr std::size_t kSize = 64 * 1024;
    cpu_set_t every;
    ASSERT_EQ(::sched_getaffinity(0, sizeof every, &every), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    int policy = SCHED_OTHER;
    sched_param ordinary{};
    ::pthread_getschedparam(::pthread_self(), &policy, &ordinary);
    sched_param realTime{};
    realTime.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &realTime);
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    ::pthread_attr_setschedpolicy(&attributes, policy);
    ::pthread_attr_setschedparam(&attributes, &ordinary);
    JustStarted started;
    pthread_t thread;
    ASSERT_EQ(::pthread_create(&thread, &attributes, checkAfterTheAsk, &started), 0);
    ::pthread_attr_destroy(&attributes);

    AlternateStack::request(kSize);

    ::pthread_setschedparam(::pthread_self(), policy, &ordinary);
    ::sched_setaffinity(0, sizeof every, &every);
    ::pthread_setschedparam(thread, policy, &ordinary);
    ::pthread_setaffinity_np(thread, sizeof every, &every);
    started.asked.store(1);
    started.asked.notify_all();
    ::pthread_join(thread, nullptr);
    bool has = !(started.seen.ss_flags & SS_DISABLE) && started.seen.ss_size >= kSize;
    vltest::reportToParent(has ? 'y' : 'n');
}

TEST(AlternateStackTest, AThreadStartedJustBeforeTheFirstAskHasItsStack) {
    constexpr int kProcesses = 20;
    // The sanitizer's own alternate stacks would hide a missing one.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":use_sigaltstack=0:detect_leaks=0";
    int without = 0;
    for (int i = 0; i < kProcesses; ++i) {
        vltest::ChildTest child("AlternateStackChild.ThreadStartedJustBeforeTheFirstAsk",
                                {"ALTERNATE_STACK_CHILD=1", options});
        ASSERT_TRUE(child.started());
        std::string report;
        ASSERT_TRUE(child.readReports(1, &report)) << "process " << i;
        EXPECT_EQ(child.wait(), 0) << "process " << i;
        without += report != "y";
    }
    EXPECT_EQ(without, 0) << without << " of " << kProcesses
                          << " processes had a thread without a stack";
}

}  // namespace

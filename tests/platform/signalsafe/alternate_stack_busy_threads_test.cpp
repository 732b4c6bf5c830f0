// Threads that are busy starting threads or programs when a kit asks for alternate stacks: the C
// library blocks every signal in them for a moment, so the pass over running threads looks
// again until they take signals. When the running threads cannot be listed at all, it says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/signalsafe/AlternateStack.h"
#include "tests/support/ChildProcess.h"

namespace {

using pf::signalsafe::AlternateStack;

constexpr std::size_t kAskedSize = 64 * 1024;

bool hasStackOfSize(const stack_t& seen) {
    return !(seen.ss_flags & SS_DISABLE) && seen.ss_size >= kAskedSize;
}

// Runs `step` over and over until told to stop, then looks at its own alternate stack.
class BusyThread {
  public:
    template <typename Step>
    explicit BusyThread(Step step)
        : thread_([this, step] {
              do {
                  step();
                  looping_.store(true);
              } while (!stop_.load());
              ::sigaltstack(nullptr, &seen_);
          }) {}

    bool looping() const { return looping_.load(); }
    // Stops the loop and answers whether the thread ended it with a stack of the size asked.
    bool stopAndCheck() {
        stop_.store(true);
        thread_.join();
        return hasStackOfSize(seen_);
    }

  private:
    std::atomic<bool> looping_{false};
    std::atomic<bool> stop_{false};
    stack_t seen_{};
    std::thread thread_;
};

void startAndJoinAThread() {
    std::thread([] {}).join();
}

void runAProgram() {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0)
        ::waitpid(pid, nullptr, 0);
}

TEST(AlternateStackBusyChild, ThreadsStartingThreadsAndProgramsDuringTheFirstAsk) {
    if (std::getenv("ALTERNATE_STACK_BUSY_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as a child process";
    BusyThread starter(startAndJoinAThread);
    BusyThread spawner(runAProgram);
    while (!starter.looping() || !spawner.looping())
        std::this_thread::yield();

    AlternateStack::request(kAskedSize);

    vltest::reportToParent(starter.stopAndCheck() ? 'y' : 'n');
    vltest::reportToParent(spawner.stopAndCheck() ? 'y' : 'n');
}

// Every process gets its own copy of the sanitizer's options: its own alternate stacks would
// hide a missing one, and a child's leaks are not this test's concern.
std::string childSanitizerOptions() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":use_sigaltstack=0:detect_leaks=0";
}

TEST(AlternateStackTest, ThreadsBusyStartingThreadsOrProgramsGetTheirStacks) {
    // The race is met in most processes for the program starter, in a few for the thread
    // starter; a few processes run at once, as on a busy machine.
    constexpr int kProcesses = 64;
    constexpr int kAtOnce = 4;
    const std::string options = childSanitizerOptions();
    int starterWithout = 0;
    int spawnerWithout = 0;
    for (int first = 0; first < kProcesses; first += kAtOnce) {
        std::vector<std::unique_ptr<vltest::ChildTest>> children;
        for (int i = 0; i < kAtOnce; ++i) {
            children.push_back(std::make_unique<vltest::ChildTest>(
                "AlternateStackBusyChild.ThreadsStartingThreadsAndProgramsDuringTheFirstAsk",
                std::vector<std::string>{"ALTERNATE_STACK_BUSY_CHILD=1", options}));
            ASSERT_TRUE(children.back()->started());
        }
        for (int i = 0; i < kAtOnce; ++i) {
            std::string report;
            ASSERT_TRUE(children[i]->readReports(2, &report)) << "process " << first + i;
            EXPECT_EQ(children[i]->wait(), 0) << "process " << first + i;
            starterWithout += report[0] != 'y';
            spawnerWithout += report[1] != 'y';
        }
    }
    EXPECT_EQ(starterWithout, 0) << "of " << kProcesses
                                 << " processes, these had a thread-starting thread without a stack";
    EXPECT_EQ(spawnerWithout, 0)
        << "of " << kProcesses << " processes, these had a program-starting thread without a stack";
}

}  // namespace

// Threads that are busy starting threads or programs when a kit asks for alternate stacks: the C
// library blocks every signal in them for a moment, so the pass over running threads looks
// again until they take signals, and says which it gave up on. When the running threads cannot
// be listed at all, it says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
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
                  steps_.fetch_add(1);
                  steps_.notify_all();
              } while (!stop_.load());
              ::sigaltstack(nullptr, &seen_);
          }) {}

    bool looping() const { return steps_.load() > 0; }
    // Lets it run a whole step begun after this call, stops the loop and answers whether the
    // thread ended it with a stack of the size asked.
    bool stopAndCheck() {
        // The step under way now may have begun before; the one after it has not.
        const std::uint32_t begun = steps_.load() + 2;
        for (std::uint32_t now; (now = steps_.load()) < begun;)
            steps_.wait(now);
        stop_.store(true);
        thread_.join();
        return hasStackOfSize(seen_);
    }

  private:
    std::atomic<std::uint32_t> steps_{0};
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

// Whatever the pass found them doing, each busy thread has its stack once it has started a
// thread or a program after the ask.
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
    EXPECT_EQ(starterWithout, 0) << starterWithout << " of " << kProcesses
                                 << " processes had a thread-starting thread without a stack";
    EXPECT_EQ(spawnerWithout, 0) << spawnerWithout << " of " << kProcesses
                                 << " processes had a program-starting thread without a stack";
}

// What the process writes on its standard error while this lives.
class StandardErrorCapture {
  public:
    StandardErrorCapture() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        reader_ = fds[0];
    }
    ~StandardErrorCapture() { text(); }

    // Stops capturing and answers what was written.
    std::string text() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(reader_, buffer, sizeof buffer)) > 0)
                text_.append(buffer, static_cast<std::size_t>(got));
            ::close(reader_);
        }
        return text_;
    }

  private:
    int saved_ = -1;
    int reader_ = -1;
    std::string text_;
};

// Blocks every signal, the C library's own too, straight through the kernel, as the library does
// while it starts a thread or a program; answers the mask to restore.
std::uint64_t blockEverySignalAsTheCLibraryDoes() {
    std::uint64_t every = ~std::uint64_t{0};
    std::uint64_t previous = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &every, &previous, sizeof every);
    return previous;
}

void restoreSignalMask(std::uint64_t mask) {
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, nullptr, sizeof mask);
}

// Larger than any size asked before in this process, so that no thread has a stack that large.
std::size_t sizeNotAskedYet() {
    return std::max<std::size_t>(AlternateStack::requestedSize(), kAskedSize) * 2;
}

// A thread held with every signal blocked; it opens them when told and then, when told again,
// looks at its alternate stack.
struct HeldThread {
    std::atomic<std::uint32_t> blocked{0};
    std::atomic<std::uint32_t> open{0};
    std::atomic<std::uint32_t> opened{0};
    std::atomic<std::uint32_t> look{0};
    stack_t seen{};
    std::thread thread{[this] {
        std::uint64_t previous = blockEverySignalAsTheCLibraryDoes();
        blocked.store(1);
        blocked.notify_all();
        open.wait(0);
        restoreSignalMask(previous);
        opened.store(1);
        opened.notify_all();
        look.wait(0);
        ::sigaltstack(nullptr, &seen);
    }};

    void letOpen() {
        open.store(1);
        open.notify_all();
        opened.wait(0);
    }
    stack_t lookAndEnd() {
        letOpen();
        look.store(1);
        look.notify_all();
        thread.join();
        return seen;
    }
};

HeldThread* gHeld = nullptr;

void letTheHeldThreadOpen() {
    gHeld->letOpen();
}

TEST(AlternateStackTest, AThreadHeldWithEverySignalBlockedGetsItsOfferOnceItOpensThem) {
    const std::size_t size = sizeNotAskedYet();
    HeldThread held;
    held.blocked.wait(0);
    // Held when the pass chooses its threads, open before it sends the offers.
    gHeld = &held;
    AlternateStack::setBeforeOffersSentForTesting(letTheHeldThreadOpen);
    StandardErrorCapture capture;
    AlternateStack::request(size);
    std::string logged = capture.text();
    AlternateStack::setBeforeOffersSentForTesting(nullptr);
    gHeld = nullptr;
    stack_t seen = held.lookAndEnd();
    EXPECT_FALSE(seen.ss_flags & SS_DISABLE);
    EXPECT_GE(seen.ss_size, size);
    EXPECT_EQ(logged.find("Alternate signal stacks"), std::string::npos) << logged;
}

TEST(AlternateStackTest, AThreadHeldThroughTheGraceIsNamedInTheLogAndNeverSentAnOffer) {
    const std::size_t size = sizeNotAskedYet();
    HeldThread held;
    held.blocked.wait(0);
    StandardErrorCapture capture;
    AlternateStack::request(size);
    std::string logged = capture.text();
    EXPECT_NE(logged.find("Alternate signal stacks: 1 running thread(s) kept every signal blocked "
                          "and got no stack"),
              std::string::npos)
        << logged;
    // An offer sent anyway would arrive as the thread opens its signals.
    stack_t seen = held.lookAndEnd();
    EXPECT_TRUE((seen.ss_flags & SS_DISABLE) || seen.ss_size < size);
}

// Whether thread `tid` of this process blocks the C library's own signal, which only the
// library does: while it starts a thread or a program, with every signal blocked.
bool inTheCLibrarysStart(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0)
            return ((std::stoull(line.substr(7), nullptr, 16) >> (__SIGRTMIN - 1)) & 1) != 0;
    }
    return false;
}

TEST(AlternateStackBusyChild, AProgramStartOutlastingTheGrace) {
    if (std::getenv("ALTERNATE_STACK_SLOW_START_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as a child process";
    char folder[] = "/tmp/alternate-stack-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string input = std::string(folder) + "/input";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> returned{false};
    int spawned = -1;
    stack_t seen{};
    std::thread starter([&] {
        tid.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
        char program[] = "/bin/true";
        char* argv[] = {program, nullptr};
        pid_t pid = -1;
        spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv, environ);
        ::sigaltstack(nullptr, &seen);
        returned.store(true);
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned == 0)
            ::waitpid(pid, nullptr, 0);
    });
    // From here it stays blocked until the pipe has a writer.
    while (!returned.load() && (tid.load() == 0 || !inTheCLibrarysStart(tid.load())))
        std::this_thread::yield();
    EXPECT_FALSE(returned.load()) << "the start did not wait for its input";
    StandardErrorCapture capture;
    AlternateStack::request(kAskedSize);
    std::string logged = capture.text();
    // Read and write: opened without waiting for the program's side, however far it got.
    int writer = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(writer, 0) << std::strerror(errno);
    starter.join();
    ::close(writer);
    ::unlink(input.c_str());
    ::rmdir(folder);
    EXPECT_EQ(spawned, 0);
    bool gaveUp = logged.find("1 running thread(s) kept every signal blocked") != std::string::npos;
    vltest::reportToParent(gaveUp ? 'y' : 'n');
    vltest::reportToParent(hasStackOfSize(seen) ? 'y' : 'n');
}

// A program whose start outlasts the pass's grace: its standard input is a pipe that nobody
// opens for writing until the pass is over, and the thread starting it has every signal blocked
// until then. The pass gives up on that thread; the thread installs its stack itself once the
// start returns.
TEST(AlternateStackTest, AThreadStartingAProgramThroughTheGraceGetsItsStackWhenTheStartReturns) {
    vltest::ChildTest child("AlternateStackBusyChild.AProgramStartOutlastingTheGrace",
                            {"ALTERNATE_STACK_SLOW_START_CHILD=1", childSanitizerOptions()});
    ASSERT_TRUE(child.started());
    std::string report;
    ASSERT_TRUE(child.readReports(2, &report));
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(report[0], 'y') << "the pass did not give up on the starting thread";
    EXPECT_EQ(report[1], 'y') << "the thread returned from the start without a stack";
}

TEST(AlternateStackBusyChild, NoDescriptorLeftToListTheThreads) {
    if (std::getenv("ALTERNATE_STACK_NO_DESCRIPTOR_CHILD") == nullptr)
        GTEST_SKIP() << "runs only as a child process";
    HeldThread running;  // takes signals once it is told to open them, before the ask
    running.blocked.wait(0);
    running.letOpen();
    StandardErrorCapture capture;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit low = limit;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    AlternateStack::request(kAskedSize);

    for (int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::string logged = capture.text();
    bool said = logged.find(
                    "Alternate signal stacks: the running threads could not be listed "
                    "(Too many open files): none of them got a stack") != std::string::npos;
    vltest::reportToParent(said ? 'y' : 'n');
    vltest::reportToParent(hasStackOfSize(running.lookAndEnd()) ? 'y' : 'n');
}

TEST(AlternateStackTest, WithNoDescriptorLeftThePassSaysNoRunningThreadGotAStack) {
    vltest::ChildTest child("AlternateStackBusyChild.NoDescriptorLeftToListTheThreads",
                            {"ALTERNATE_STACK_NO_DESCRIPTOR_CHILD=1", childSanitizerOptions()});
    ASSERT_TRUE(child.started());
    std::string report;
    ASSERT_TRUE(child.readReports(2, &report));
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(report[0], 'y') << "no line said that no running thread got a stack";
    EXPECT_EQ(report[1], 'n') << "a running thread got a stack after all";
}

}  // namespace

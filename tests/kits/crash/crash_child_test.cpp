// Real crashes in a child process: the child writes the report from its signal handler and
// dies of its signal; the parent reads the report back with protobuf-c.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CrashReport.h"

namespace {

using namespace crashtest;
namespace fs = std::filesystem;

// Checks what a crashing process leaves behind, from the outside. The fixture's run spawns the
// helper program on a fresh temporary folder, waits for it and gathers the wait status and the
// files into a ChildResult; the tests then compare signals, frames, images, sizes and allocation
// counts. The folder lasts for a whole test, so a test that runs the helper again first deletes
// the report, or an old one could pass for the new.
struct ChildResult {
    int signal = 0;  // 0: the child did not die of a signal
    Session session;
    std::string marker;
    std::size_t reportSize = 0;
    // Addresses of crashLeaf, crashMiddle and crashTop, innermost first, so index i belongs to
    // frame i of the crashed thread.
    std::uint64_t functions[3] = {};
    std::uint64_t callers[3] = {};  // abortCaller, doubleFreeCaller, throwCaller
    // Both counts start at -1, so with an empty stats stream the checks for 0 and for more than 0
    // fail instead of passing by default.
    long allocationsAfterSignal = -1;
    long allocationsBefore = -1;
};

class CrashChildTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this has to be a writable array, and dir_ is
        // copied from it afterwards.
        char pattern[] = "/tmp/crash-child-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Expects at least the kind in `args`. {"blocked", "3"} becomes the helper's path, "blocked",
    // the folder, "3", which is the argument order its main reads.
    ChildResult run(std::vector<std::string> args) {
        args.insert(args.begin() + 1, dir_);
        args.insert(args.begin(), CRASH_CHILD_PATH);
        // The pointers lead into the strings of `args`, so that vector may not change from here
        // until the spawn.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // EXPECT is used because gtest's ASSERT macros return without a value and so don't compile
        // in a function that returns a result.
        EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        ChildResult result;
        // If the helper exits by itself, the signal stays 0 and the comparison with the expected
        // signal fails.
        if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
        std::string report = readFile(dir_ + "/report.cls");
        result.reportSize = report.size();
        result.session = unpack(report);
        result.marker = readFile(dir_ + "/crash_marker");
        std::istringstream functions(readFile(dir_ + "/functions"));
        functions >> result.functions[0] >> result.functions[1] >> result.functions[2];
        std::istringstream callers(readFile(dir_ + "/callers"));
        callers >> result.callers[0] >> result.callers[1] >> result.callers[2];
        std::istringstream stats(readFile(dir_ + "/stats"));
        stats >> result.allocationsAfterSignal >> result.allocationsBefore;
        return result;
    }

    std::string dir_;
};

// Accepts a null execution and returns null for it, as it does when no thread has importance 4, so
// callers assert on the result.
const Crashkit__Session__Event__Application__Execution__Thread* crashedThread(const Execution* e) {
    for (std::size_t i = 0; e != nullptr && i < e->n_threads; ++i) {
        if (e->threads[i]->importance == 4)
            return e->threads[i];
    }
    return nullptr;
}

// The end is exclusive: base 0x1000 with size 0x200 covers 0x11ff but not 0x1200. The execution
// must not be null.
bool coveredByImage(const Execution* e, std::uint64_t pc) {
    for (std::size_t i = 0; i < e->n_binaries; ++i) {
        auto* b = e->binaries[i];
        if (pc >= b->base_address && pc < b->base_address + b->size)
            return true;
    }
    return false;
}

TEST_F(CrashChildTest, EachFatalSignalLeavesOneDecodableReportAndTheMarker) {
    // The "fpe" and "trap" rows hold for x86-64: AArch64 doesn't trap on integer division by zero,
    // and its __builtin_trap raises SIGTRAP. "#-1" is the numeric form expected for SI_QUEUE.
    struct Case {
        const char* kind;
        int signal;
        const char* name;
        const char* code;  // null: any
    } cases[] = {
        {"segv", SIGSEGV, "SIGSEGV", "SEGV_MAPERR"},
        {"abort", SIGABRT, "SIGABRT", "ABORT"},
        {"heap", SIGABRT, "SIGABRT", "ABORT"},
#if defined(__x86_64__)
        {"fpe", SIGFPE, "SIGFPE", "FPE_INTDIV"},
        {"trap", SIGILL, "SIGILL", "ILL_ILLOPN"},
#endif
        {"breakpoint", SIGTRAP, "SIGTRAP", nullptr},
        {"overflow", SIGSEGV, "SIGSEGV", nullptr},
        {"sigqueue", SIGSEGV, "SIGSEGV", "#-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Both files are removed so that a run which writes nothing can't be judged by the
        // previous kind's output.
        fs::remove(dir_ + "/report.cls");
        fs::remove(dir_ + "/crash_marker");
        ChildResult r = run({c.kind});
        EXPECT_EQ(r.signal, c.signal);
        ASSERT_TRUE(r.session);
        EXPECT_EQ(r.marker, "CRK\n");
        const Execution* e = execution(r.session.get());
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->signal->name, c.name);
        if (c.code) {
            EXPECT_STREQ(e->signal->code, c.code);
        }
        ASSERT_NE(crashedThread(e), nullptr);
        EXPECT_GT(crashedThread(e)->n_frames, 0u);
        EXPECT_STREQ(r.session->app->installation_uuid, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        // For a sent signal, Linux keeps the sender's ids in the part of siginfo where a fault
        // address would be; reading it as an address would give a meaningless number.
        if (c.signal == SIGABRT || std::string(c.kind) == "sigqueue") {
            EXPECT_EQ(e->signal->address, 0u) << "sent by a process: no address";
        }
        // malloc isn't async-signal-safe: a crash inside the allocator may leave its lock held,
        // and an allocating handler would then hang.
        EXPECT_EQ(r.allocationsAfterSignal, 0);
        EXPECT_GT(r.allocationsBefore, 0);
    }
}

TEST_F(CrashChildTest, TheCrashedThreadShowsItsCallersAndTheImagesCoverThem) {
    ChildResult r = run({"segv"});
    ASSERT_TRUE(r.session);
    const Execution* e = execution(r.session.get());
    // crashLeaf writes to address 1, so this is the fault address itself.
    EXPECT_EQ(e->signal->address, 1u);
    auto* thread = crashedThread(e);
    ASSERT_NE(thread, nullptr);
    ASSERT_GE(thread->n_frames, 3u);
    // Frame 0 is the faulting pc inside crashLeaf, then the returns into its two callers.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::uint64_t pc = thread->frames[i]->pc;
        // Strictly greater, because the faulting store and the return addresses all come after the
        // function's first instruction. The limit of 64 bytes relies on these functions staying
        // small.
        EXPECT_GT(pc, r.functions[i]);
        EXPECT_LT(pc, r.functions[i] + 64);
        EXPECT_EQ(thread->frames[i]->importance, 4u);
        EXPECT_TRUE(coveredByImage(e, pc));
    }
    EXPECT_EQ(thread->n_registers, static_cast<std::size_t>(
#if defined(__x86_64__)
                                       18
#else
                                       34
#endif
                                       ));
    bool libc = false;
    for (std::size_t i = 0; i < e->n_binaries; ++i) {
        std::string name = e->binaries[i]->name;
        libc = libc || name.find("libc.so") != std::string::npos;
        if (i == 0) {
            EXPECT_EQ(fs::path(name).filename(), "crash_child");
        }
        if (e->binaries[i]->has_uuid) {
            EXPECT_EQ(e->binaries[i]->uuid.len, 32u);
        }
    }
    EXPECT_TRUE(libc);
}

// Abort, the allocator's own abort and std::terminate run in code without frame pointers; the
// report still reaches the function that called them.
TEST_F(CrashChildTest, ReportsOfAbortsDoubleFreesAndUncaughtExceptionsNameTheirCaller) {
    struct Case {
        const char* kind;
        int caller;
    } cases[] = {{"abort-caller", 0}, {"double-free-caller", 1}, {"throw-caller", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::remove(dir_ + "/report.cls");
        ChildResult r = run({c.kind});
        EXPECT_EQ(r.signal, SIGABRT);
        ASSERT_TRUE(r.session);
        const Execution* e = execution(r.session.get());
        EXPECT_EQ(e->signal->address, 0u) << "a raised signal has no address";
        auto* thread = crashedThread(e);
        ASSERT_NE(thread, nullptr);
        // A zero here means the helper's address list wasn't read, which would make the search
        // below pointless.
        std::uint64_t start = r.callers[c.caller];
        ASSERT_NE(start, 0u);
        bool named = false;
        // Frame 0 is skipped since it holds the current pc, not a return address.
        for (std::size_t i = 1; i < thread->n_frames; ++i) {
            // A return address; the call itself lies one byte before it, inside the caller
            // (a call to a function that never returns may end the caller).
            std::uint64_t call = thread->frames[i]->pc - 1;
            // If the caller starts at 0x1000 and its last instruction is a call ending at 0x1020,
            // the return address 0x1020 is already outside. One byte less, 0x101f, is inside.
            named = named || (call >= start && call < start + 128);
        }
        EXPECT_TRUE(named) << thread->n_frames << " frames";
        EXPECT_EQ(r.allocationsAfterSignal, 0);
    }
}

TEST_F(CrashChildTest, OtherThreadsAreListedAndARefusingThreadHasNoFrames) {
    // Three waiting threads and the main thread make 4. The last one started blocks the parking
    // signal, so exactly one thread should lack frames.
    ChildResult r = run({"blocked", "3"});
    EXPECT_EQ(r.signal, SIGSEGV);
    ASSERT_TRUE(r.session);
    const Execution* e = execution(r.session.get());
    ASSERT_EQ(e->n_threads, 4u);
    int withoutFrames = 0;
    for (std::size_t i = 0; i < e->n_threads; ++i) {
        if (e->threads[i]->importance == 4) {
            EXPECT_EQ(e->threads[i]->n_registers > 0, true);
            continue;
        }
        EXPECT_EQ(e->threads[i]->n_registers, 0u);
        if (e->threads[i]->n_frames == 0)
            ++withoutFrames;
    }
    EXPECT_EQ(withoutFrames, 1);
}

TEST_F(CrashChildTest, AThreadOf600FramesIsWrittenWith512) {
    // The helper stacks 601 calls of recurse with crashLeaf on top, so the walk has more than 512
    // frames to find and must stop at the limit.
    ChildResult r = run({"deep"});
    ASSERT_TRUE(r.session);
    auto* thread = crashedThread(execution(r.session.get()));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->n_frames, 512u);
}

TEST_F(CrashChildTest, ManyThreadsAndManyLibrariesStillDecodeUnderTheCap) {
    ChildResult threads = run({"threads", "200"});
    EXPECT_EQ(threads.signal, SIGSEGV);
    ASSERT_TRUE(threads.session);
    // 200 waiting threads plus the main thread.
    EXPECT_EQ(execution(threads.session.get())->n_threads, 201u);
    // 131072 bytes are 128 KiB.
    EXPECT_LE(threads.reportSize, 131072u);

    std::string libs = dir_ + "/libs";
    fs::create_directories(libs);
    // Copies are needed because the loader recognises a file it has already mapped; one library
    // opened 300 times would give a single image.
    for (int i = 0; i < 300; ++i)
        fs::copy_file(CRASH_TEST_LIB_PATH, libs + "/lib" + std::to_string(i) + ".so");
    fs::remove(dir_ + "/report.cls");
    ChildResult images = run({"libraries", "300", libs});
    EXPECT_EQ(images.signal, SIGSEGV);
    ASSERT_TRUE(images.session);
    // At least 300, because the program and its ordinary libraries are listed as well.
    EXPECT_GE(execution(images.session.get())->n_binaries, 300u);
    EXPECT_LE(images.reportSize, 131072u);
}

}  // namespace

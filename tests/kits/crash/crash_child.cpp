// A program that prepares the crash writer, installs a bare signal handler that calls the
// crash callback, and then crashes in the way its first argument names. Built without
// sanitizers, so its own handler and its own signal are the only ones.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kits/crash/CrashSignalCallback.h"
#include "kits/crash/CrashWriterState.h"
#include "platform/signalsafe/ImageTable.h"
#include "platform/signalsafe/SafeIO.h"

// Dies once per process, in the chosen way, and leaves files from which a parent can judge the
// report. main fills the shared writer state and the paths, installs the handler, records function
// addresses and then crashes; that order matters, since the handler reads what prepare has set.
// The handler runs the callback on a separate stack, writes a line of statistics and lets the same
// signal kill the process. Replacements for malloc and its relatives forward to the C library's
// internal entry points and count calls before and after the signal, so an allocation made while
// handling the crash shows up.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {

using crashkit::clscrash_log_writer;

// Set once by the handler and not cleared again; it decides which of the two counters
// countAllocation raises.
std::atomic<bool> gAfterSignal{false};
std::atomic<int> gAllocationsAfterSignal{0};
std::atomic<int> gAllocationsBefore{0};  // shows the interposer is in use
std::string gDir;
// Filled by prepare, so the handler can open the file without building a string and thereby
// allocating.
char gStatsPath[512];
// In the overflow case the thread's own stack has no room left for a handler, so the handler runs
// here.
alignas(16) char gAltStack[65536];

// Writes one line such as "0 812 350000": calls after the signal, calls before it, and the
// nanoseconds spent in the callback. It runs inside the signal handler, so it uses a stack buffer
// and plain system calls instead of stdio.
void writeStats(long long nanoseconds) {
    int fd = ::open(gStatsPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    // Two counts of at most 10 digits, a time of at most 20, two spaces and a newline need 43
    // bytes.
    char line[64];
    std::size_t n =
        pf::signalsafe::formatDecimal(line, sizeof line, gAllocationsAfterSignal.load());
    line[n++] = ' ';
    n += pf::signalsafe::formatDecimal(line + n, sizeof line - n, gAllocationsBefore.load());
    line[n++] = ' ';
    n += pf::signalsafe::formatDecimal(line + n, sizeof line - n,
                                       static_cast<std::uint64_t>(nanoseconds));
    line[n++] = '\n';
    pf::signalsafe::writeAll(fd, line, n);
    ::close(fd);
}

long long monotonic() {
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    // The LL constant makes the product 64 bits wide; 2 s and 5 ns give 2000000005.
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void bareHandler(int signal, siginfo_t* info, void* context) {
    long long start = monotonic();
    // Must come before the callback, or its allocations would be added to the counter for normal
    // running.
    gAfterSignal.store(true);
    crashkit::clscrash_signal_callback(signal, info, context,
                                       crashkit::clscrash_shared_log_writer());
    writeStats(monotonic() - start);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    // With the default action back in place, the second signal ends the process, and the parent's
    // wait status carries the original signal number.
    dfl.sa_handler = SIG_DFL;
    ::sigaction(signal, &dfl, nullptr);
    ::raise(signal);  // pending until the handler returns, then fatal
}

void install() {
    // An alternate stack belongs to the thread that sets it, so this one serves the main thread,
    // which is where the crashes below happen.
    stack_t stack = {gAltStack, 0, sizeof gAltStack};
    ::sigaltstack(&stack, nullptr);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = bareHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // An empty mask blocks no further signals during the handler. The signal being handled is
    // blocked all the same, as SA_NODEFER is not set.
    sigemptyset(&action.sa_mask);
    for (int s : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP})
        ::sigaction(s, &action, nullptr);
    pf::signalsafe::ThreadSnapshot::install();
}

// Needs gDir, and must finish before install, because from then on a signal may read the state and
// paths set here.
void prepare() {
    clscrash_log_writer* state = crashkit::clscrash_shared_log_writer();
    crashkit::clscrash_log_writer_init(state, "com.vorlin.journal", "120", "1.2",
                                       "5F3A1B2C0123-0001-1234-AABBCCDDEEFF", "apikey",
                                       gDir.c_str());
    pf::signalsafe::copyText(state->installation_uuid, sizeof state->installation_uuid,
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    crashkit::clscrash_log_writer_set_paths(state, (gDir + "/report.cls").c_str(),
                                            (gDir + "/crash_marker").c_str());
    std::snprintf(gStatsPath, sizeof gStatsPath, "%s/stats", gDir.c_str());
}

// Three named callers above the faulting function, for the stack-walk check.
[[gnu::noinline]] void crashLeaf() {
    volatile std::uintptr_t address = 1;  // hidden from the optimiser's bounds checks
    *reinterpret_cast<volatile char*>(address) = 42;
    asm volatile("" ::: "memory");
}
[[gnu::noinline]] void crashMiddle() {
    crashLeaf();
    // Work after the call keeps it from being compiled as a tail jump, which would take this
    // function's frame off the stack.
    asm volatile("" ::: "memory");
}
[[gnu::noinline]] void crashTop() {
    crashMiddle();
    asm volatile("" ::: "memory");
}

// Callers of the C library's and the C++ runtime's ways to die, none of which keeps frame
// pointers: the report must still reach these.
[[gnu::noinline]] void abortCaller() {
    std::abort();
}
[[gnu::noinline]] void doubleFreeCaller() {
    // The volatile pointer is read again for each use, so the compiler can't pair the malloc with
    // a free and drop both.
    void* volatile block = std::malloc(64);
    std::free(block);
    std::free(block);  // the allocator notices its damaged lists and aborts
    asm volatile("" ::: "memory");
}
[[gnu::noinline]] void throwCaller() {
    // Nothing catches this, so the runtime calls std::terminate, which aborts: the process dies of
    // SIGABRT.
    throw std::runtime_error("uncaught");
}

void writeCallers() {
    FILE* out = std::fopen((gDir + "/callers").c_str(), "w");
    // These are run-time addresses, which can differ from run to run, so the parent has to read
    // them from a file. It picks them out by position.
    std::fprintf(out, "%lu %lu %lu\n", reinterpret_cast<unsigned long>(&abortCaller),
                 reinterpret_cast<unsigned long>(&doubleFreeCaller),
                 reinterpret_cast<unsigned long>(&throwCaller));
    std::fclose(out);
}

volatile bool gStop = false;  // a way out the compiler cannot rule out

// A limit of -1 is not met before the stack runs out, which gives the overflow. A limit of 600
// calls crashLeaf at depth 600, under 601 frames of this function.
[[gnu::noinline]] int recurse(int depth, int limit) {
    volatile char pad[128];
    pad[0] = static_cast<char>(depth);
    if (depth == limit)
        crashLeaf();
    if (gStop)
        return 0;
    // Adding pad[0] after the call rules out a tail call, so each level keeps its frame and its
    // 128 bytes.
    return recurse(depth + 1, limit) + pad[0];
}

void writeFunctions() {
    FILE* out = std::fopen((gDir + "/functions").c_str(), "w");
    std::fprintf(out, "%lu %lu %lu\n", reinterpret_cast<unsigned long>(&crashLeaf),
                 reinterpret_cast<unsigned long>(&crashMiddle),
                 reinterpret_cast<unsigned long>(&crashTop));
    std::fclose(out);
}

// Threads that wait forever; `blockPark` makes the last one refuse the parking signal.
void startThreads(int count, bool blockPark) {
    // The threads hold a reference to this local, so the function may not return before all of
    // them have counted themselves.
    std::atomic<int> ready{0};
    for (int i = 0; i < count; ++i) {
        bool block = blockPark && i == count - 1;
        std::thread([&ready, block] {
            // The mask is set before the thread reports ready, so the signal is already refused
            // when main goes on to crash.
            if (block) {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, pf::signalsafe::ThreadSnapshot::parkSignal());
                pthread_sigmask(SIG_BLOCK, &set, nullptr);
            }
            ready.fetch_add(1);
            for (;;)
                ::pause();
        }).detach();
    }
    while (ready.load() < count)
        std::this_thread::yield();
}

void openLibraries(const char* folder, int count) {
    for (int i = 0; i < count; ++i) {
        std::string path = std::string(folder) + "/lib" + std::to_string(i) + ".so";
        // Leaving with an exit code means no signal, so the parent sees signal 0 and its test
        // fails.
        if (::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
            std::_Exit(3);
    }
    // Done after the last dlopen, since prepare ran before these libraries were mapped.
    pf::signalsafe::ImageTable::refresh();
}

// Counts with atomics alone: an allocation in here would call the replaced malloc again without
// end. Calls to free are counted too.
void countAllocation() {
    if (gAfterSignal.load(std::memory_order_relaxed)) {
        gAllocationsAfterSignal.fetch_add(1);
    } else {
        gAllocationsBefore.fetch_add(1);
    }
}

}  // namespace

// A definition in the program takes the place of the C library's for the whole process. Calling
// malloc by name here would recurse, hence the __libc_ entry point.
extern "C" void* malloc(std::size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
    countAllocation();
    return __libc_realloc(p, size);
}
extern "C" void free(void* p) {
    countAllocation();
    __libc_free(p);
}

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    std::string kind = argv[1];
    gDir = argv[2];
    int count = argc > 3 ? std::atoi(argv[3]) : 0;
    prepare();
    install();
    writeFunctions();
    writeCallers();
    if (kind == "threads")
        startThreads(count, false);
    if (kind == "blocked")
        startThreads(count, true);
    if (kind == "libraries")
        openLibraries(argv[4], count);
    if (kind == "abort")
        std::abort();
    if (kind == "abort-caller")
        abortCaller();
    if (kind == "double-free-caller")
        doubleFreeCaller();
    if (kind == "throw-caller")
        throwCaller();
    if (kind == "heap") {  // a double free: the allocator notices its damaged lists and aborts
        void* volatile block = std::malloc(64);
        std::free(block);
        std::free(block);
    }
    if (kind == "fpe") {
        // Volatile keeps the division for run time. On x86-64 it raises SIGFPE; on AArch64 an
        // integer division by zero yields 0 and control runs on to crashTop.
        volatile int zero = 0;
        volatile int result = 7 / zero;
        (void)result;
    }
    if (kind == "trap")
        __builtin_trap();
#if defined(__x86_64__)
    if (kind == "breakpoint")
        asm volatile("int3");
#elif defined(__aarch64__)
    if (kind == "breakpoint")
        asm volatile("brk #0");
#endif
    if (kind == "overflow")
        recurse(0, -1);
    if (kind == "deep")
        recurse(0, 600);
    if (kind == "sigqueue") {
        // A queued signal arrives with si_code SI_QUEUE, which is -1, and without a fault address.
        union sigval value;
        value.sival_int = 5;
        ::sigqueue(::getpid(), SIGSEGV, value);
        return 4;
    }
    // Kinds that set up threads or libraries end here, as does a kind with no branch above, such
    // as "segv".
    crashTop();
    return 5;
}

// Alternate stacks for the threads that were already running when a kit asked: each is offered
// a stack mapped beforehand and installs it itself, from a handler of a reserved real-time
// signal, while the asking thread waits for the answers.
#include <dirent.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/signalsafe/AlternateStack.h"

namespace pf::signalsafe {
namespace {

enum OfferState : int { kOffered, kTaken, kAlreadyHad, kFailed, kWithdrawn };

// A stack set aside for one thread. Once the offer leaves kOffered it is never touched again by
// the other side: whoever moves it owns the memory.
struct StackOffer {
    pid_t tid;
    void* base;
    std::size_t size;
    std::atomic<int> state;
};

// One pass over the threads. Kept for the life of the process: an answer may come late, after
// the pass gave up on it, and must still find valid memory.
struct OfferRound {
    StackOffer* offers;
    std::size_t count;
    std::atomic<std::uint32_t> settled;
    OfferRound* previous;  // every round stays reachable
};

std::atomic<OfferRound*> gCurrentRound{nullptr};
pthread_mutex_t gRoundLock = PTHREAD_MUTEX_INITIALIZER;

long offerFutex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value,
                const struct timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr,
                     0);
}

std::int64_t offerClockNanoseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Signal context: only system calls and atomics. The stack adopted here stays for the thread's
// life (releasing it at exit would need thread-specific data, which is not safe to set from a
// handler).
void adoptOfferedStack(int, siginfo_t*, void* userContext) {
    int savedErrno = errno;
    OfferRound* round = gCurrentRound.load(std::memory_order_acquire);
    pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    for (std::size_t i = 0; round != nullptr && i < round->count; ++i) {
        StackOffer& offer = round->offers[i];
        if (offer.tid != self)
            continue;
        stack_t current{};
        bool query = ::sigaltstack(nullptr, &current) == 0;
        bool enough = query && !(current.ss_flags & SS_DISABLE) && current.ss_size >= offer.size;
        bool busy = query && (current.ss_flags & SS_ONSTACK);
        int expected = kOffered;
        if (!query || enough || busy) {
            if (!offer.state.compare_exchange_strong(expected, kAlreadyHad))
                break;
        } else {
            if (!offer.state.compare_exchange_strong(expected, kTaken))
                break;
            stack_t next{};
            next.ss_sp = offer.base;
            next.ss_size = offer.size;
            if (::sigaltstack(&next, nullptr) != 0) {
                ::munmap(offer.base, offer.size);
                offer.state.store(kFailed, std::memory_order_release);
            } else {
                // The return from the handler restores the stack saved in the context: that
                // one must be the new stack too.
                static_cast<ucontext_t*>(userContext)->uc_stack = next;
            }
        }
        round->settled.fetch_add(1, std::memory_order_acq_rel);
        offerFutex(&round->settled, FUTEX_WAKE_PRIVATE, 1, nullptr);
        break;
    }
    errno = savedErrno;
}

int offerSignal() {
    return SIGRTMIN + 8;
}

bool installOfferHandler() {
    static bool installed = false;
    if (installed)
        return true;
    struct sigaction current;
    if (::sigaction(offerSignal(), nullptr, &current) != 0)
        return false;
    // Someone else's handler for this signal stays; their threads then get no offer.
    bool foreign = (current.sa_flags & SA_SIGINFO) ? current.sa_sigaction != adoptOfferedStack
                                                   : current.sa_handler != SIG_DFL;
    if (foreign)
        return false;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = adoptOfferedStack;
    // Not on the alternate stack: the handler may replace it.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(offerSignal(), &action, nullptr) == 0;
    return installed;
}

// Whether `tid` blocks the offer signal: such a thread would answer only when it unblocks it.
bool blocksOfferSignal(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/status", static_cast<int>(tid));
    FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return true;  // gone already
    char line[256];
    unsigned long long blocked = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file) != nullptr)
        found = std::sscanf(line, "SigBlk: %llx", &blocked) == 1;
    std::fclose(file);
    int bit = offerSignal() - 1;
    return found && bit < 64 && ((blocked >> bit) & 1ULL) != 0;
}

std::vector<pid_t> otherThreads() {
    std::vector<pid_t> threads;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr)
        return threads;
    pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long tid = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && tid > 0 && tid != self)
            threads.push_back(static_cast<pid_t>(tid));
    }
    ::closedir(dir);
    return threads;
}

void waitForSettled(OfferRound& round, std::uint32_t expected) {
    std::int64_t deadline =
        offerClockNanoseconds() +
        std::int64_t{AlternateStack::kExistingThreadsWaitMilliseconds} * 1000000;
    for (;;) {
        std::uint32_t settled = round.settled.load(std::memory_order_acquire);
        if (settled >= expected)
            return;
        std::int64_t left = deadline - offerClockNanoseconds();
        if (left <= 0)
            return;
        struct timespec timeout = {static_cast<time_t>(left / 1000000000),
                                   static_cast<long>(left % 1000000000)};
        offerFutex(&round.settled, FUTEX_WAIT_PRIVATE, settled, &timeout);
    }
}

}  // namespace

std::size_t AlternateStack::ensureForExistingThreads() {
    std::size_t size = requestedSize();
    if (size == 0)
        return 0;
    pthread_mutex_lock(&gRoundLock);
    if (!installOfferHandler()) {
        pthread_mutex_unlock(&gRoundLock);
        return 0;
    }
    std::vector<pid_t> threads = otherThreads();
    auto* round = new OfferRound{
        new StackOffer[threads.size()], 0, {0}, gCurrentRound.load(std::memory_order_acquire)};
    for (pid_t tid : threads) {
        if (blocksOfferSignal(tid))
            continue;
        void* base =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            break;
        StackOffer& offer = round->offers[round->count++];
        offer.tid = tid;
        offer.base = base;
        offer.size = size;
        offer.state.store(kOffered, std::memory_order_relaxed);
    }
    gCurrentRound.store(round, std::memory_order_release);
    pid_t process = ::getpid();
    std::uint32_t sent = 0;
    for (std::size_t i = 0; i < round->count; ++i) {
        if (::syscall(SYS_tgkill, process, round->offers[i].tid, offerSignal()) == 0) {
            ++sent;
        } else {
            int expected = kOffered;
            if (round->offers[i].state.compare_exchange_strong(expected, kWithdrawn))
                ::munmap(round->offers[i].base, round->offers[i].size);
        }
    }
    waitForSettled(*round, sent);
    std::size_t taken = 0;
    for (std::size_t i = 0; i < round->count; ++i) {
        StackOffer& offer = round->offers[i];
        int state = kOffered;
        // An offer still open is withdrawn before its memory goes; one the thread declined was
        // never installed.
        if (offer.state.compare_exchange_strong(state, kWithdrawn) || state == kAlreadyHad)
            ::munmap(offer.base, offer.size);
        else if (state == kTaken)
            ++taken;
    }
    pthread_mutex_unlock(&gRoundLock);
    return taken;
}

}  // namespace pf::signalsafe

// Alternate stacks for the threads that were already running when a kit asked: each is offered
// a stack mapped beforehand and installs it itself, from a handler of a reserved real-time
// signal, while the asking thread waits for the answers.
#include <dirent.h>
#include <fcntl.h>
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
#include "platform/signalsafe/SafeIO.h"

namespace pf::signalsafe {
namespace {

// kHeld: set aside for a thread that blocks every signal for a moment, not sent yet; its
// handler leaves it alone until the pass sends it.
enum OfferState : int { kHeld, kOffered, kTaken, kAlreadyHad, kFailed, kWithdrawn };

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
std::atomic<void (*)()> gBeforeOffersSent{nullptr};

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

// A thread as the pass sees it: its tid and, where it could be opened, its /proc task folder.
// The open folder stays bound to that thread: once it ends, nothing can be read through it, even
// after a new thread got the same tid.
struct TaskHandle {
    pid_t tid;
    int folder;  // -1: looked up by tid
};

// Reads the start of the task's file `name` into `buffer`, as a string; false when the thread is
// gone (or the file cannot be read).
bool readTaskFile(const TaskHandle& task, const char* name, char* buffer, std::size_t size) {
    int fd;
    if (task.folder >= 0) {
        fd = ::openat(task.folder, name, O_RDONLY | O_CLOEXEC);
    } else {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/%s", static_cast<int>(task.tid), name);
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    std::size_t used = 0;
    ssize_t got;
    while (used + 1 < size &&
           ((got = ::read(fd, buffer + used, size - 1 - used)) > 0 || (got < 0 && errno == EINTR)))
        used += got > 0 ? static_cast<std::size_t>(got) : 0;
    ::close(fd);
    buffer[used] = '\0';
    return used > 0;
}

// How a thread stands towards the offer signal. The C library blocks every signal, its own
// included, while a thread starts a thread or a program (and in a thread it has made but not yet
// started): such a thread takes the offer once that is over. A mask an application sets never
// blocks the library's own signals, so a thread blocking the offer signal but not those means it.
enum class OfferMask { kTakes, kBlocksForAMoment, kBlocks, kGone };

OfferMask offerMask(const TaskHandle& task) {
    char status[4096];
    if (!readTaskFile(task, "status", status, sizeof status))
        return OfferMask::kGone;
    const char* line = std::strstr(status, "\nSigBlk:");
    unsigned long long blocked = 0;
    if (line == nullptr || std::sscanf(line + 1, "SigBlk: %llx", &blocked) != 1)
        return OfferMask::kTakes;
    auto blocks = [blocked](int signal) {
        return signal - 1 < 64 && ((blocked >> (signal - 1)) & 1ULL) != 0;
    };
    if (!blocks(offerSignal()))
        return OfferMask::kTakes;
    return blocks(__SIGRTMIN) ? OfferMask::kBlocksForAMoment : OfferMask::kBlocks;
}

// Whether the thread has ended (or only its zombie is left, which answers nothing).
bool taskEnded(const TaskHandle& task) {
    if (task.folder < 0 && ::syscall(SYS_tgkill, ::getpid(), task.tid, 0) != 0)
        return errno == ESRCH;
    char stat[512];
    if (!readTaskFile(task, "stat", stat, sizeof stat))
        return true;
    const char* close = std::strrchr(stat, ')');  // the name before it may hold anything
    return close != nullptr && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

constexpr std::size_t kTaskFoldersHeld = 256;

// The threads of the process but the calling one; false (errno set) when they cannot be listed.
bool listOtherThreads(std::vector<TaskHandle>& threads) {
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr)
        return false;
    pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long tid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || tid <= 0 || tid == self)
            continue;
        // A descriptor each, for a while; past a few hundred, the process's other code might
        // find none left, and the rest are looked up by tid (as are all when none is left).
        int folder = -1;
        if (threads.size() < kTaskFoldersHeld) {
            folder = ::openat(::dirfd(dir), entry->d_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0 && errno == ENOENT)
                continue;  // ended since the listing
        }
        threads.push_back(TaskHandle{static_cast<pid_t>(tid), folder});
    }
    ::closedir(dir);
    return true;
}

// Straight to the standard error descriptor: this runs when descriptors may be used up, and in
// programs with no logging of their own.
void logToStandardError(const char* line) {
    char text[256];
    int length = std::snprintf(text, sizeof text, "Alternate signal stacks: %s\n", line);
    if (length > 0)
        writeAll(STDERR_FILENO, text,
                 static_cast<std::size_t>(length) < sizeof text ? length : sizeof text - 1);
}

struct OfferTally {
    std::uint32_t sent = 0;
    std::uint32_t sentThenEnded = 0;  // sent, but the thread ended without answering
    std::size_t ended = 0;
    std::size_t unanswered = 0;  // could not be sent
    std::size_t blocked = 0;
};

void withdrawOffer(StackOffer& offer, int from) {
    if (offer.state.compare_exchange_strong(from, kWithdrawn))
        ::munmap(offer.base, offer.size);
}

void sendOffer(StackOffer& offer, OfferTally& tally) {
    offer.state.store(kOffered, std::memory_order_release);
    if (::syscall(SYS_tgkill, ::getpid(), offer.tid, offerSignal()) == 0) {
        ++tally.sent;
        return;
    }
    ++(errno == ESRCH ? tally.ended : tally.unanswered);
    withdrawOffer(offer, kOffered);
}

// Looks again at the threads that blocked every signal for a moment: sends the offer to those
// that take signals now, and drops those that ended or block the signal on purpose now.
// Answers whether any is still held.
bool lookAtHeldOffers(OfferRound& round, const std::vector<TaskHandle>& tasks, OfferTally& tally) {
    bool anyHeld = false;
    for (std::size_t i = 0; i < round.count; ++i) {
        StackOffer& offer = round.offers[i];
        if (offer.state.load(std::memory_order_acquire) != kHeld)
            continue;
        switch (offerMask(tasks[i])) {
            case OfferMask::kTakes:
                sendOffer(offer, tally);
                break;
            case OfferMask::kGone:
                withdrawOffer(offer, kHeld);
                ++tally.ended;
                break;
            case OfferMask::kBlocks:
                withdrawOffer(offer, kHeld);
                ++tally.blocked;
                break;
            case OfferMask::kBlocksForAMoment:
                anyHeld = true;
                break;
        }
    }
    return anyHeld;
}

// Waits until each offer sent is answered or its thread has ended, or the deadline. A thread
// that ends with the offer still queued never answers: whether the silent ones still exist is
// looked at every couple of milliseconds, and their offers are withdrawn. The offers held for
// threads that block every signal are sent as soon as a look finds them taking signals; those
// still blocking when the grace ends are never sent.
void waitForOfferAnswers(OfferRound& round, const std::vector<TaskHandle>& tasks,
                         OfferTally& tally) {
    constexpr std::int64_t kLookEvery = 2000000;
    constexpr std::int64_t kLookAtHeldEvery = 500000;
    std::int64_t now = offerClockNanoseconds();
    std::int64_t deadline =
        now + std::int64_t{AlternateStack::kExistingThreadsWaitMilliseconds} * 1000000;
    std::int64_t graceEnd =
        now + std::int64_t{AlternateStack::kBlockedThreadsGraceMilliseconds} * 1000000;
    std::int64_t nextLook = now + kLookEvery;
    bool anyHeld = lookAtHeldOffers(round, tasks, tally);
    std::int64_t nextHeldLook = now + kLookAtHeldEvery;
    constexpr int kLeastHeldLooks = 100;
    int heldLooks = 1;
    for (;;) {
        std::uint32_t settled = round.settled.load(std::memory_order_acquire);
        // The grace is counted in looks as well as in time: a pass that was not scheduled for a
        // while has not looked, and the threads it holds may have taken signals meanwhile.
        if (anyHeld && ((now >= graceEnd && heldLooks >= kLeastHeldLooks) || now >= deadline)) {
            for (std::size_t i = 0; i < round.count; ++i) {
                if (round.offers[i].state.load(std::memory_order_acquire) == kHeld) {
                    withdrawOffer(round.offers[i], kHeld);
                    ++tally.blocked;
                }
            }
            anyHeld = false;
        }
        if ((!anyHeld && settled + tally.sentThenEnded >= tally.sent) || now >= deadline)
            return;
        if (anyHeld && now >= nextHeldLook) {
            anyHeld = lookAtHeldOffers(round, tasks, tally);
            ++heldLooks;
            now = offerClockNanoseconds();
            nextHeldLook = now + kLookAtHeldEvery;
            continue;
        }
        if (now >= nextLook) {
            nextLook = now + kLookEvery;
            for (std::size_t i = 0; i < round.count; ++i) {
                StackOffer& offer = round.offers[i];
                if (offer.state.load(std::memory_order_acquire) != kOffered || !taskEnded(tasks[i]))
                    continue;
                int expected = kOffered;
                if (offer.state.compare_exchange_strong(expected, kWithdrawn)) {
                    ::munmap(offer.base, offer.size);
                    ++tally.ended;
                    ++tally.sentThenEnded;
                }
            }
            now = offerClockNanoseconds();
            continue;
        }
        std::int64_t wake = deadline < nextLook ? deadline : nextLook;
        if (anyHeld && nextHeldLook < wake)
            wake = nextHeldLook;
        std::int64_t wait = wake - now;
        struct timespec timeout = {static_cast<time_t>(wait / 1000000000),
                                   static_cast<long>(wait % 1000000000)};
        offerFutex(&round.settled, FUTEX_WAIT_PRIVATE, settled, &timeout);
        now = offerClockNanoseconds();
    }
}

}  // namespace

void AlternateStack::setBeforeOffersSentForTesting(void (*hook)()) {
    gBeforeOffersSent.store(hook);
}

std::size_t AlternateStack::ensureForExistingThreads() {
    return offerToExistingThreads().installed;
}

AlternateStack::ExistingThreadsPass AlternateStack::offerToExistingThreads() {
    ExistingThreadsPass pass;
    std::size_t size = requestedSize();
    if (size == 0)
        return pass;
    pthread_mutex_lock(&gRoundLock);
    if (!installOfferHandler()) {
        pthread_mutex_unlock(&gRoundLock);
        return pass;
    }
    std::vector<TaskHandle> threads;
    if (!listOtherThreads(threads)) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "the running threads could not be listed (%s): none of them got a stack",
                      std::strerror(errno));
        logToStandardError(line);
    }
    std::vector<TaskHandle> offeredTo;  // beside round->offers, one for one
    offeredTo.reserve(threads.size());
    auto* round = new OfferRound{
        new StackOffer[threads.size()], 0, {0}, gCurrentRound.load(std::memory_order_acquire)};
    for (const TaskHandle& task : threads) {
        OfferMask mask = offerMask(task);
        if (mask == OfferMask::kGone || mask == OfferMask::kBlocks)
            continue;
        void* base =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            break;
        StackOffer& offer = round->offers[round->count++];
        offer.tid = task.tid;
        offer.base = base;
        offer.size = size;
        offer.state.store(mask == OfferMask::kTakes ? kOffered : kHeld, std::memory_order_relaxed);
        offeredTo.push_back(task);
    }
    gCurrentRound.store(round, std::memory_order_release);
    if (void (*hook)() = gBeforeOffersSent.load())
        hook();
    OfferTally tally;
    for (std::size_t i = 0; i < round->count; ++i) {
        if (round->offers[i].state.load(std::memory_order_relaxed) == kOffered)
            sendOffer(round->offers[i], tally);
    }
    waitForOfferAnswers(*round, offeredTo, tally);
    pass.offered = tally.sent;
    pass.ended = tally.ended;
    pass.unanswered = tally.unanswered;
    pass.blocked = tally.blocked;
    for (std::size_t i = 0; i < round->count; ++i) {
        StackOffer& offer = round->offers[i];
        int state = kOffered;
        // An offer still open is withdrawn before its memory goes; one the thread declined was
        // never installed.
        if (offer.state.compare_exchange_strong(state, kWithdrawn)) {
            ::munmap(offer.base, offer.size);
            ++pass.unanswered;
        } else if (state == kAlreadyHad) {
            ::munmap(offer.base, offer.size);
            ++pass.alreadyHad;
        } else if (state == kTaken) {
            ++pass.installed;
        } else if (state == kFailed) {
            ++pass.alreadyHad;
        } else if (state == kHeld) {
            withdrawOffer(offer, kHeld);
            ++pass.blocked;
        }
    }
    pthread_mutex_unlock(&gRoundLock);
    for (const TaskHandle& task : threads) {
        if (task.folder >= 0)
            ::close(task.folder);
    }
    if (pass.blocked > 0) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "%zu running thread(s) kept every signal blocked and got no stack",
                      pass.blocked);
        logToStandardError(line);
    }
    return pass;
}

}  // namespace pf::signalsafe

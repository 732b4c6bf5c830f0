// Thread parking by a reserved real-time signal, futex waits and raw directory reads.
#include "platform/signalsafe/ThreadSnapshot.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace pf::signalsafe {
namespace {

// Where a parked thread records its registers. The capture copies the answers out once the
// wait is over and withdraws the slots first, so that a thread answering late can change
// nothing the report is being written from.
struct LiveSlot {
    pid_t tid;
    // Stored with release after the registers, so capture may read pc, sp and fp once it has seen
    // true.
    std::atomic<bool> captured;
    std::uintptr_t pc, sp, fp;
};
constexpr std::size_t kLiveCapacity = 1024;
// Static storage, because capture runs in a signal handler and must not allocate.
LiveSlot gLive[kLiveCapacity];

// The state one capture shares with the threads it parks.
std::atomic<LiveSlot*> gSlots{nullptr};
// Handlers search only this many slots of gLive; the entries beyond it may be left from an earlier
// capture.
std::atomic<std::size_t> gSlotCount{0};
std::atomic<std::uint32_t> gAnswered{0};
std::atomic<std::uint32_t> gGeneration{0};  // odd while threads are held
std::atomic<bool> gInstalled{false};

// FUTEX_WAIT sleeps only if the word still equals `value`, so a change made between the caller's
// load and this call is not missed. Its timeout is relative, and null waits without limit.
long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value,
           const struct timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr,
                     0);
}

// The monotonic clock keeps a change of the wall-clock time from stretching or cutting short the
// wait.
std::int64_t monotonicNanoseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs on each parked thread: records its registers, reports in through gAnswered and sleeps until
// resume changes the generation. errno is restored on both ways out, because the interrupted code
// may be about to read it.
void parkHandler(int, siginfo_t*, void* userContext) {
    int savedErrno = errno;
    std::uint32_t generation = gGeneration.load(std::memory_order_acquire);
    if ((generation & 1) == 0) {  // a late signal after the capture ended
        errno = savedErrno;
        return;
    }
    pid_t self = ThreadSnapshot::currentThreadId();
    LiveSlot* slots = gSlots.load(std::memory_order_acquire);
    std::size_t count = gSlotCount.load(std::memory_order_acquire);
    for (std::size_t i = 0; slots != nullptr && i < count; ++i) {
        if (slots[i].tid != self)
            continue;
        contextRegisters(userContext, &slots[i].pc, &slots[i].sp, &slots[i].fp);
        slots[i].captured.store(true, std::memory_order_release);
        break;
    }
    // Counted even when no slot matched, because capture waits for one answer for each signal it
    // sent.
    gAnswered.fetch_add(1, std::memory_order_acq_rel);
    futex(&gAnswered, FUTEX_WAKE_PRIVATE, 1, nullptr);
    // A futex wait can return early, for example when another signal arrives, so the generation is
    // checked again each time.
    while (gGeneration.load(std::memory_order_acquire) == generation) {
        futex(&gGeneration, FUTEX_WAIT_PRIVATE, generation, nullptr);
    }
    errno = savedErrno;
}

// The layout in which the kernel fills the buffer of getdents64; d_reclen is the distance to the
// next entry, padding included.
struct linux_dirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Answers 0 for a name that is not purely digits, which makes listThreads skip "." and "..".
pid_t parseId(const char* name) {
    pid_t value = 0;
    if (*name == '\0')
        return 0;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9')
            return 0;
        value = value * 10 + (*name - '0');
    }
    return value;
}

std::size_t listThreads(ThreadContext* threads, std::size_t max) {
    int fd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Aligned to 8 because the entries start with 64-bit fields.
    alignas(8) char buffer[2048];
    std::size_t count = 0;
    for (;;) {
        long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        // Zero marks the end of the directory and a negative value an error; either way the
        // threads found so far are kept.
        if (got <= 0)
            break;
        for (long offset = 0; offset < got;) {
            auto* entry = reinterpret_cast<linux_dirent64*>(buffer + offset);
            // Advanced before the checks below, so that `continue` moves on to the next entry.
            offset += entry->d_reclen;
            pid_t tid = parseId(entry->d_name);
            if (tid == 0 || count >= max)
                continue;
            threads[count] = ThreadContext{};
            threads[count++].tid = tid;
        }
    }
    ::close(fd);
    return count;
}

// Fixes one deadline at the start and waits only for what is left of it after each wake-up, so
// many answers cannot add up to a longer wait. An expected count of 0 returns at once.
void waitForAnswers(std::uint32_t expected) {
    std::int64_t deadline =
        monotonicNanoseconds() + std::int64_t{ThreadSnapshot::kParkWaitMilliseconds} * 1000000;
    for (;;) {
        std::uint32_t answered = gAnswered.load(std::memory_order_acquire);
        if (answered >= expected)
            return;
        std::int64_t left = deadline - monotonicNanoseconds();
        if (left <= 0)
            return;
        struct timespec timeout = {static_cast<time_t>(left / 1000000000),
                                   static_cast<long>(left % 1000000000)};
        futex(&gAnswered, FUTEX_WAIT_PRIVATE, answered, &timeout);
    }
}

}  // namespace

int ThreadSnapshot::parkSignal() {
    return SIGRTMIN + 7;
}

bool ThreadSnapshot::install() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = parkHandler;
    // SA_ONSTACK uses a thread's alternate signal stack where it has set one, and SA_RESTART lets
    // many interrupted system calls carry on after the park.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(parkSignal(), &action, nullptr) != 0)
        return false;
    gInstalled.store(true, std::memory_order_release);
    return true;
}

bool ThreadSnapshot::isInstalled() {
    return gInstalled.load(std::memory_order_acquire);
}

pid_t ThreadSnapshot::currentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Must start with an even generation, so each capture needs its resume before the next one. The
// threads that answered stay parked on return, which keeps their stacks still while the caller
// walks them.
std::size_t ThreadSnapshot::capture(ThreadContext* threads, std::size_t max) {
    std::size_t count = listThreads(threads, max < kLiveCapacity ? max : kLiveCapacity);
    pid_t self = currentThreadId();
    pid_t process = ::getpid();
    for (std::size_t i = 0; i < count; ++i) {
        gLive[i].tid = threads[i].tid;
        gLive[i].captured.store(false, std::memory_order_relaxed);
    }
    gSlots.store(gLive, std::memory_order_release);
    gSlotCount.store(count, std::memory_order_release);
    gAnswered.store(0, std::memory_order_release);
    // Raised only after the slots, their count and the zeroed answers are in place: a handler that
    // loads the odd value also sees all of those.
    gGeneration.fetch_add(1, std::memory_order_acq_rel);  // now odd: parking
    std::uint32_t sent = 0;
    // Without the handler, a real-time signal's default action would end the process, so none is
    // sent and the threads are listed without registers.
    bool installed = isInstalled();
    for (std::size_t i = 0; installed && i < count; ++i) {
        if (threads[i].tid == self)
            continue;
        // Fails for a thread that has ended since it was listed; leaving it out of the count
        // avoids waiting for an answer that cannot come.
        if (::syscall(SYS_tgkill, process, threads[i].tid, parkSignal()) == 0)
            ++sent;
    }
    waitForAnswers(sent);
    gSlots.store(nullptr, std::memory_order_release);
    for (std::size_t i = 0; i < count; ++i) {
        if (!gLive[i].captured.load(std::memory_order_acquire))
            continue;
        threads[i].pc = gLive[i].pc;
        threads[i].sp = gLive[i].sp;
        threads[i].fp = gLive[i].fp;
        threads[i].captured = true;
    }
    return count;
}

// Does nothing when the generation is already even, so a second call is harmless.
void ThreadSnapshot::resume() {
    std::uint32_t generation = gGeneration.load(std::memory_order_acquire);
    if ((generation & 1) == 0)
        return;
    // Changed before the wake: a thread just about to sleep then finds a different value and does
    // not wait. A generation of 1 becomes 2, and all the threads held at 1 leave their loop.
    gGeneration.store(generation + 1, std::memory_order_release);
    futex(&gGeneration, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr);
    gSlotCount.store(0, std::memory_order_release);
}

// The frame pointer is whatever the register held; code built without frame pointers may keep
// ordinary data there.
void contextRegisters(const void* userContext, std::uintptr_t* pc, std::uintptr_t* sp,
                      std::uintptr_t* fp) {
    const auto* uc = static_cast<const ucontext_t*>(userContext);
#if defined(__x86_64__)
    *pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    *sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    *fp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
    *pc = uc->uc_mcontext.pc;
    *sp = uc->uc_mcontext.sp;
    *fp = uc->uc_mcontext.regs[29];
#else
#error "unsupported architecture"
#endif
}

}  // namespace pf::signalsafe

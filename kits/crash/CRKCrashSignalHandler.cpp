// Fatal-signal handling: one report, the earlier handler in its own form, then re-raise.
#include "kits/crash/CRKCrashSignalHandler.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "kits/crash/CrashAsyncFile.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Log.h"
#include "platform/signalsafe/AlternateStack.h"
#include "platform/signalsafe/ThreadSnapshot.h"

namespace crashkit {
namespace {

struct Previous {
    int signal;
    struct sigaction action;
    bool present;
};

std::atomic<bool> gRegistered{false};
CRKCrashSignalHandler::Callback gCallback = nullptr;
void* gContext = nullptr;
Previous gPrevious[6] = {};
std::atomic<bool> gPreviousPresent{false};
std::atomic<bool> gReraise{true};
// The thread writing the report (0: none yet), and a futex word set once the report is closed.
std::atomic<pid_t> gWriter{0};
std::atomic<std::uint32_t> gClosed{0};

// How long a thread that faults while another writes waits for the report before it lets its
// own signal end the process: a writer stuck for longer must not hang the process.
constexpr long kWriterWaitSeconds = 10;

void resetToDefault() {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s : CRKCrashSignalHandler::kSignals)
        ::sigaction(s, &dfl, nullptr);
}

void callPrevious(int signal, siginfo_t* info, void* userContext) {
    for (const Previous& p : gPrevious) {
        if (!p.present || p.signal != signal)
            continue;
        if (p.action.sa_flags & SA_SIGINFO) {
            p.action.sa_sigaction(signal, info, userContext);
        } else if (p.action.sa_handler != SIG_DFL && p.action.sa_handler != SIG_IGN) {
            p.action.sa_handler(signal);
        }
        return;
    }
}

pid_t currentThread() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void waitForTheReport() {
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (gClosed.load(std::memory_order_acquire) == 0) {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= kWriterWaitSeconds)
            return;
        struct timespec step = {1, 0};
        // Woken by the writer; a parking signal from the writer's snapshot also ends a wait.
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&gClosed), FUTEX_WAIT_PRIVATE, 0,
                  &step, nullptr, 0);
    }
}

// One thread writes the report; every other thread that faults meanwhile waits here until it
// is closed, with its signal still caught, so that the default action cannot end the process
// under the writer. Only then do the signals go back to their defaults.
void clscrash_signal_handler(int signal, siginfo_t* info, void* userContext) {
    int savedErrno = errno;
    bool reraise = gReraise.load();
    pid_t self = currentThread();
    pid_t writer = 0;
    if (gCallback != nullptr && gWriter.compare_exchange_strong(writer, self)) {
        gCallback(signal, info, userContext, gContext);
        gClosed.store(1, std::memory_order_release);
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&gClosed), FUTEX_WAKE_PRIVATE,
                  INT32_MAX, nullptr, nullptr, 0);
    } else if (writer == self && gClosed.load(std::memory_order_acquire) == 0) {
        // The writer itself faulted: nothing more can be saved.
        resetToDefault();
        errno = savedErrno;
        return;
    } else if (writer != 0) {
        waitForTheReport();
    }
    if (reraise || gPreviousPresent.load())
        resetToDefault();
    if (gPreviousPresent.load())
        callPrevious(signal, info, userContext);
    if (reraise) {
        ::raise(signal);  // pending until this handler returns; the default action ends it
    } else {
        gReraise.store(true);
    }
    errno = savedErrno;
}

const char* describe(int signal) {
    const char* text = ::sigdescr_np(signal);
    return text != nullptr ? text : "unknown signal";
}

}  // namespace

CRKCrashSignalHandler& CRKCrashSignalHandler::sharedHandler() {
    static CRKCrashSignalHandler handler;
    return handler;
}

void CRKCrashSignalHandler::setEnableReraise(bool enable) {
    gReraise.store(enable);
}

bool CRKCrashSignalHandler::reraiseEnabled() {
    return gReraise.load();
}

bool CRKCrashSignalHandler::reportWritten() {
    return gWriter.load() != 0;
}

bool CRKCrashSignalHandler::registerHandlerWithCallback(Callback callback, void* context,
                                                        pf::Error* error) {
    if (gRegistered.exchange(true)) {
        pf::log("CrashKitException: Signal handler has already been registered");
        std::abort();
    }
    gCallback = callback;
    gContext = context;
    pf::signalsafe::AlternateStack::request(kAlternateStackSize);
    if (!pf::signalsafe::AlternateStack::ensureForCurrentThread()) {
        if (error) {
            *error =
                pf::Error(kCrashKitErrorDomain, 1, "Could not initialize alternative signal stack",
                          {}, std::make_shared<pf::Error>(pf::Error::posix(errno)));
        }
        return false;
    }
    pf::Thread::addStartHook([] { pf::signalsafe::AlternateStack::ensureForCurrentThread(); });
    pf::signalsafe::ThreadSnapshot::install();
    for (int i = 0; i < 6; ++i) {
        if (!registerHandlerForSignal(kSignals[i], i, error))
            return false;
    }
    return true;
}

bool CRKCrashSignalHandler::registerHandlerForSignal(int signal, int index, pf::Error* error) {
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) != 0) {
        int code = errno;
        if (clscrash_debug_logging()) {
            pf::log("[CrashKit] Signal replacement for %s failed: %s", describe(signal),
                    std::strerror(code));
        }
        if (error)
            *error = pf::Error::posix(code);
        return false;
    }
    bool isFunction = (current.sa_flags & SA_SIGINFO) ||
                      (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (isFunction && current.sa_sigaction != clscrash_signal_handler) {
        gPrevious[index] = Previous{signal, current, true};
        gPreviousPresent.store(true);
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = clscrash_signal_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal, &action, nullptr) != 0) {
        int code = errno;
        if (clscrash_debug_logging()) {
            pf::log("[CrashKit] Signal registration for %s failed: %s", describe(signal),
                    std::strerror(code));
        }
        if (error)
            *error = pf::Error::posix(code);
        return false;
    }
    return true;
}

}  // namespace crashkit

// Signal and terminate handlers of the beta kit, and their chain to the ones before them.
#include "libBetaKit/BKCrashHandlers.h"

#include <execinfo.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <string>

#include "libBetaKit/BKCrashFile.h"
#include "libBetaKit/BKCrashSender.h"
#include "libBetaKit/BKCrashState.h"
#include "libBetaKit/BKFileDescriptorPack.h"
#include "libBetaKit/BKLog.h"
#include "platform/dispatch/Thread.h"
#include "platform/signalsafe/AlternateStack.h"
#include "platform/signalsafe/ImageTable.h"
#include "platform/signalsafe/ThreadSnapshot.h"

namespace sf = pf::signalsafe;

namespace {

constexpr int kSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE, SIGTRAP};
constexpr size_t kSignalCount = std::size(kSignals);

struct Saved {
    struct sigaction action;
    bool present;
};

Saved gSaved[kSignalCount] = {};
std::terminate_handler gSavedTerminate = nullptr;
bool gTerminateSaved = false;
std::atomic<bool> gWritten{false};

bool isOwn(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == BKSignalHandler;
}

bool isFunction(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) ||
           (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

void callSaved(int signal, siginfo_t* info, void* userContext) {
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != signal || !gSaved[i].present)
            continue;
        const struct sigaction& action = gSaved[i].action;
        if (action.sa_flags & SA_SIGINFO) {
            action.sa_sigaction(signal, info, userContext);
        } else {
            action.sa_handler(signal);
        }
    }
}

void resetOne(int signal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void install(size_t index) {
    int signal = kSignals[index];
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) != 0)
        return;
    // A broken pipe the host chose to ignore is no crash.
    if (signal == SIGPIPE && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
        return;
    // Reinstalling over our own handler keeps the predecessor saved before.
    if (!isOwn(current))
        gSaved[index] = Saved{current, isFunction(current)};
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = BKSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// Writes the file (either crash kind), then closes it; answers whether it could be opened.
int writeCrashFile(const char* reason, int signal, const uintptr_t* frames, size_t count,
                   const void* userContext) {
    uint32_t now = BKCrashNow(), start = 0;
    char session[51];
    BKReadCrashSession(session, &start);
    int fd = BKWriteCrashFileHead(now, start, session);
    if (fd < 0)
        return -1;
    BKWriteThreadStacks(fd, frames, count, userContext);
    BKWriteRaw(fd, "crashtype", 9);
    if (reason != nullptr) {
        (void)(BKWriteRaw(fd, "exception", 9) && BKWriteRaw(fd, "exception", 9) &&
               BKWriteRaw(fd, reason, static_cast<uint32_t>(std::strlen(reason))));
    } else {
        const char* name = BKSignalName(signal);
        (void)(BKWriteRaw(fd, "signal", 6) && BKWriteRaw(fd, "signal", 6) &&
               BKWriteRaw(fd, name, static_cast<uint32_t>(std::strlen(name))));
    }
    BKWriteRaw(fd, "register_state", 14);
    BKWriteRegisterState(fd, userContext, reason == nullptr);
    BKWriteRaw(fd, "image_list", 10);
    BKWriteImageList(fd);
    BKWriteCrashSessionEnd(fd, now, start, session);
    return fd;
}

void sendAndClose(int fd) {
    if (fd < 0)
        return;
    bool sent = BKSendCrashFile(fd) == 0;
    ::close(fd);
    if (sent)
        BKMarkBacktraceSent();
}

std::string describe(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "(not a std::exception)";
    }
}

}  // namespace

void BKResetSignalActions() {
    for (int signal : kSignals)
        resetOne(signal);
}

bool BKCrashFileWritten() {
    return gWritten.load();
}

void BKSignalHandler(int signal, siginfo_t* info, void* userContext) {
    int savedErrno = errno;
    int fd = -1;
    if (!gWritten.exchange(true))
        fd = writeCrashFile(nullptr, signal, nullptr, 0, userContext);
    callSaved(signal, info, userContext);
    sendAndClose(fd);
    // Only this signal: the others may still belong to a kit that runs after us.
    resetOne(signal);
    ::raise(signal);  // pending until the handler returns, then the default action ends it
    errno = savedErrno;
}

void BKUncaughtExceptionHandler() {
    if (!gWritten.exchange(true)) {
        std::exception_ptr exception = std::current_exception();
        std::string reason = exception ? describe(exception) : std::string("unknown");
        void* frames[kBKMaxFrames];
        int count = ::backtrace(frames, static_cast<int>(kBKMaxFrames));
        uintptr_t addresses[kBKMaxFrames];
        for (int i = 0; i < count; ++i)
            addresses[i] = reinterpret_cast<uintptr_t>(frames[i]);
        ucontext_t context;
        ::getcontext(&context);
        int fd =
            writeCrashFile(reason.c_str(), 0, addresses, count > 0 ? size_t(count) : 0, &context);
        // Before the chain: a terminate handler never returns, so later would be never.
        sendAndClose(fd);
    }
    if (gSavedTerminate != nullptr)
        gSavedTerminate();
    ::raise(SIGTRAP);
    std::abort();
}

void BKInstallCrashHandlers() {
    if (!gTerminateSaved) {
        gSavedTerminate = std::set_terminate(BKUncaughtExceptionHandler);
        gTerminateSaved = true;
        if (gSavedTerminate == BKUncaughtExceptionHandler)
            gSavedTerminate = nullptr;
    } else {
        std::set_terminate(BKUncaughtExceptionHandler);
    }
    static std::once_flag hook;
    sf::AlternateStack::request(kBKAlternateStackSize);
    if (!sf::AlternateStack::ensureForCurrentThread())
        std::perror("sigaltstack");
    std::call_once(hook, [] {
        pf::Thread::addStartHook([] { sf::AlternateStack::ensureForCurrentThread(); });
        void* warmUp[1];
        ::backtrace(warmUp, 1);  // loads the unwinder now rather than while terminating
    });
    sf::ThreadSnapshot::install();
    sf::ImageTable::refresh();
    BKPrepareCrashState();
    for (size_t i = 0; i < kSignalCount; ++i)
        install(i);
    BKLogMessage("BetaKit: Crash Handlers are installed");
}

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
#include "platform/signalsafe/ContextUnwinder.h"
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

// Two predecessors per signal: the handler in place at the first installation, and one that a
// later reporter put over ours before a reinstallation. The later one runs first and comes
// back to us through its own chain; the first one then runs exactly once.
struct Chain {
    bool installed;
    Saved first;
    Saved later;
    std::atomic<bool> firstCalled;
};

Chain gChain[kSignalCount] = {};
std::atomic<int> gSignalDepth{0};
std::terminate_handler gSavedTerminate = nullptr;
std::terminate_handler gLaterTerminate = nullptr;
bool gTerminateSaved = false;
std::atomic<int> gTerminateDepth{0};
std::atomic<bool> gSavedTerminateCalled{false};
std::atomic<bool> gWritten{false};

bool isOwn(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == BKSignalHandler;
}

bool isFunction(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) ||
           (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

void callSaved(const Saved& saved, int signal, siginfo_t* info, void* userContext) {
    if (!saved.present)
        return;
    if (saved.action.sa_flags & SA_SIGINFO) {
        saved.action.sa_sigaction(signal, info, userContext);
    } else {
        saved.action.sa_handler(signal);
    }
}

// Entered again through the later reporter's chain, the first predecessor's turn has come;
// the later one is never called twice, so two kits chaining to each other cannot loop.
void callChain(int signal, siginfo_t* info, void* userContext, bool reentered) {
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != signal)
            continue;
        if (!reentered)
            callSaved(gChain[i].later, signal, info, userContext);
        if (!gChain[i].firstCalled.exchange(true))
            callSaved(gChain[i].first, signal, info, userContext);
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
    // Reinstalling over our own handler keeps the predecessors saved before.
    Chain& chain = gChain[index];
    if (!chain.installed) {
        chain.first = Saved{current, isFunction(current)};
        chain.installed = true;
    } else if (!isOwn(current)) {
        chain.later = Saved{current, isFunction(current)};
    }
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
    bool reentered = gSignalDepth.fetch_add(1) > 0;
    int fd = -1;
    if (!gWritten.exchange(true))
        fd = writeCrashFile(nullptr, signal, nullptr, 0, userContext);
    callChain(signal, info, userContext, reentered);
    sendAndClose(fd);
    // Only this signal: the others may still belong to a kit that runs after us.
    resetOne(signal);
    ::raise(signal);  // pending until the handler returns, then the default action ends it
    gSignalDepth.fetch_sub(1);
    errno = savedErrno;
}

void BKUncaughtExceptionHandler() {
    bool reentered = gTerminateDepth.fetch_add(1) > 0;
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
    // As for signals: a later reporter first, which comes back here; then the first one, once.
    if (!reentered && gLaterTerminate != nullptr)
        gLaterTerminate();
    if (gSavedTerminate != nullptr && !gSavedTerminateCalled.exchange(true))
        gSavedTerminate();
    ::raise(SIGTRAP);
    std::abort();
}

void BKInstallCrashHandlers() {
    static std::once_flag setAside;
    // The crash file is written over at each crash; the last run's must be safe first.
    std::call_once(setAside, [] { BKSetAsideLastCrashFile(); });
    if (!gTerminateSaved) {
        gSavedTerminate = std::set_terminate(BKUncaughtExceptionHandler);
        gTerminateSaved = true;
        if (gSavedTerminate == BKUncaughtExceptionHandler)
            gSavedTerminate = nullptr;
    } else {
        std::terminate_handler current = std::set_terminate(BKUncaughtExceptionHandler);
        if (current != BKUncaughtExceptionHandler && current != gSavedTerminate)
            gLaterTerminate = current;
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
    sf::ContextUnwinder::prepare();
    sf::ImageTable::refresh();
    BKPrepareCrashState();
    for (size_t i = 0; i < kSignalCount; ++i)
        install(i);
    BKLogMessage("BetaKit: Crash Handlers are installed");
}

// The crash kit's signal layer: handlers for the six fatal signals on alternate stacks,
// a chain to the handlers installed before, and a report written once per process.
#pragma once

#include <signal.h>

#include <cstddef>

#include "platform/foundation/Error.h"

namespace crashkit {

inline constexpr const char* kCrashKitErrorDomain = "CrashKitErrorDomain";

class CRKCrashSignalHandler {
  public:
    using Callback = void (*)(int signal, siginfo_t* info, void* userContext, void* context);

    static constexpr std::size_t kAlternateStackSize = 65536;
    static constexpr int kSignals[6] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

    static CRKCrashSignalHandler& sharedHandler();
    // On: after the report the signal is raised again, so the process dies of it.
    static void setEnableReraise(bool enable);
    static bool reraiseEnabled();

    // Once per process. Gives this thread (and, through a thread hook, every later
    // pf::Thread) an alternate stack, then takes over the six signals.
    bool registerHandlerWithCallback(Callback callback, void* context, pf::Error* error = nullptr);
    bool registerHandlerForSignal(int signal, int index, pf::Error* error = nullptr);

    // Normal context: whether the crash-time callback has run in this process.
    static bool reportWritten();

  private:
    CRKCrashSignalHandler() = default;
};

}  // namespace crashkit

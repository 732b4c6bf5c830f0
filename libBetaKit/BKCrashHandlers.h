// Crash capture: signal handlers on an alternate stack and a terminate handler that write
// "backtrace.mpack" once per process, chain to the handlers installed before them, try to
// send the file at once and let the process die.
#pragma once

#include <signal.h>

#include <cstddef>

inline constexpr size_t kBKAlternateStackSize = 0x20000;

// Installs the handlers (again): saves the handlers in place at the first call; at a later
// call, a handler another reporter installed over ours meanwhile is chained to as well (first,
// ahead of the ones saved at the start). The kit's own handler is never its predecessor.
void BKInstallCrashHandlers();
void BKSignalHandler(int signal, siginfo_t* info, void* userContext);
[[noreturn]] void BKUncaughtExceptionHandler();
// Puts the seven signals back to their default action.
void BKResetSignalActions();

// Whether a handler has written its file in this process (tests).
bool BKCrashFileWritten();

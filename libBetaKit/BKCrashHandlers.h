// Crash capture: signal handlers on an alternate stack and a terminate handler that write
// "backtrace.mpack" once per process, chain to the handlers installed before them, try to
// send the file at once and let the process die.
#pragma once

#include <signal.h>

#include <cstddef>

inline constexpr size_t kBKAlternateStackSize = 0x20000;

// Installs the handlers (again): saves the terminate handler in place at the first call and
// each signal's handler in place now, never the kit's own.
void BKInstallCrashHandlers();
void BKSignalHandler(int signal, siginfo_t* info, void* userContext);
[[noreturn]] void BKUncaughtExceptionHandler();
// Puts the seven signals back to their default action.
void BKResetSignalActions();

// Whether a handler has written its file in this process (tests).
bool BKCrashFileWritten();

// BKLogMessage: the kit's one log function. Each line goes, synchronously on the calling
// thread, to the current session's log, to the system log and, while a debugger is attached,
// to standard error.
#pragma once

#include <atomic>
#include <cstdarg>

// The switches the public interface keeps and the log reads from any thread.
struct BKLogSwitches {
    std::atomic<bool> sessionActive{false};
    std::atomic<bool> consoleLogging{true};
    std::atomic<bool> stderrLogging{true};
};
BKLogSwitches& BKLogState();

// printf-style; nothing at all while no session is active and console logging is off.
void BKLogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void BKLogMessageArgs(const char* format, va_list arguments);

// 1 while a tracer (a debugger) is attached to the process, else 0 (also when unknown).
int tf_am_i_being_debugged();

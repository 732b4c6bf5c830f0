// The log dispatcher and the debugger test.
#include "libBetaKit/BKLog.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "libBetaKit/BKLogOperation.h"

namespace {

// Sends one log line to up to three sinks, each behind its own switch. Every sink formats the line
// for itself, and because reading a va_list uses it up, each works on a fresh copy.
template <class Operation>
void writeOne(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    Operation operation(format, copy);
    va_end(copy);
    operation.writeLogData();
}

}  // namespace

BKLogSwitches& BKLogState() {
    static BKLogSwitches switches;
    return switches;
}

void BKLogMessage(const char* format, ...) {
    BKLogSwitches& state = BKLogState();
    // Returns before the arguments are touched, which keeps disabled logging cheap.
    if (!state.sessionActive.load() && !state.consoleLogging.load())
        return;
    va_list arguments;
    va_start(arguments, format);
    BKLogMessageArgs(format, arguments);
    va_end(arguments);
}

void BKLogMessageArgs(const char* format, va_list arguments) {
    BKLogSwitches& state = BKLogState();
    if (state.sessionActive.load())
        writeOne<BKMessagePackLogOperation>(format, arguments);
    if (state.consoleLogging.load())
        writeOne<BKASLLogOperation>(format, arguments);
    // The debugger test opens a file, so the switch is asked first; testing per line notices a
    // debugger attached later.
    if (state.stderrLogging.load() && tf_am_i_being_debugged() == 1)
        writeOne<BKSTDERRLogOperation>(format, arguments);
}

int tf_am_i_being_debugged() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // "TracerPid:" is 10 characters long; atoi skips the tab after it, and 0 means no tracer.
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + 10) != 0 ? 1 : 0;
    }
    return 0;
}

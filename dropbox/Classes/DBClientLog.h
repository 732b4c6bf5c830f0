// The storage client's diagnostics: "[LEVEL] message" lines to the process log, written only
// from WARNING up.
#pragma once

#include <cstdarg>

enum DBLogLevel : unsigned {
    DBLogLevelInfo = 0,
    DBLogLevelAnalytics = 1,
    DBLogLevelWarning = 2,
    DBLogLevelError = 3,
    DBLogLevelFatal = 4,
};

// Lower levels are dropped; fixed for the process.
inline constexpr unsigned kDBLogThreshold = DBLogLevelWarning;

// An unknown level is written with an empty name, "[] message".
void DBClientLog(unsigned level, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
void DBClientLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DBClientLogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DBClientLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The storage client's leveled log over pf::log.
#include "dropbox/Classes/DBClientLog.h"

#include <cstdio>
#include <string>

#include "platform/foundation/Log.h"

namespace {

const char* levelName(unsigned level) {
    switch (level) {
        case DBLogLevelInfo:
            return "INFO";
        case DBLogLevelAnalytics:
            return "ANALYTICS";
        case DBLogLevelWarning:
            return "WARNING";
        case DBLogLevelError:
            return "ERROR";
        case DBLogLevelFatal:
            return "FATAL";
        default:
            return "";
    }
}

}  // namespace

void DBClientLog(unsigned level, const char* format, va_list args) {
    if (level < kDBLogThreshold) {
        return;
    }
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) {
        std::vsnprintf(message.data(), message.size() + 1, format, args);
    }
    // The message is filled before the prefix is added, so nothing in it is read as a format.
    pf::logLine(std::string("[") + levelName(level) + "] " + message);
}

void DBClientLogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DBClientLog(DBLogLevelInfo, format, args);
    va_end(args);
}

void DBClientLogWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DBClientLog(DBLogLevelWarning, format, args);
    va_end(args);
}

void DBClientLogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DBClientLog(DBLogLevelError, format, args);
    va_end(args);
}

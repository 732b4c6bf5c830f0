// The storage client's leveled log over pf::log.
#include "dropbox/Classes/DBClientLog.h"

#include <string>

#include "platform/foundation/Log.h"

namespace {

// A level outside the enum gives an empty string instead of a null pointer, because the caller
// adds the result straight into a std::string.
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

// The level is checked before any string is built, so a dropped message costs one comparison. With
// "%d left" at WARNING, the line passed on is "[WARNING] %d left", and args still match it.
void DBClientLog(unsigned level, const char* format, va_list args) {
    if (level < kDBLogThreshold) {
        return;
    }
    // The level names hold no "%", so the prefix adds nothing to fill.
    std::string lineFormat = std::string("[") + levelName(level) + "] " + format;
    pf::logv(lineFormat.c_str(), args);
}

// Each variadic wrapper opens and closes its own va_list; DBClientLog only reads it.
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

// The log sinks.
#include "libBetaKit/BKLogOperation.h"

#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "libBetaKit/BKAirTrafficController.h"
#include "libBetaKit/BKSessionLog.h"
#include "platform/dispatch/Thread.h"

namespace {

// Formats a log line once, when an operation is created, and lets each sink write the stored text
// in its own shape: a packed entry in the session's file, a syslog line, or a stamped line on
// standard error. Time and thread are captured at creation too, so they describe the logging call
// and not the write. Formatting measures the text first and then prints into a string of that
// size; an empty or failed format gives an empty line.
std::string format(const char* text, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, text, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string line(static_cast<size_t>(length), '\0');
    std::vsnprintf(line.data(), line.size() + 1, text, arguments);
    return line;
}

}  // namespace

BKLogOperation::BKLogOperation(const char* text, va_list arguments)
    : logLine_(format(text, arguments)) {
    // One clock reading feeds both time fields, so the session log and the stamp cannot disagree.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    timestamp_ = std::chrono::duration<double>(now).count();
    logTime_ = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
    thread_ = static_cast<uint32_t>(pf::currentThreadId());
}

std::string BKLogOperation::formattedTimestamp() const {
    auto seconds = static_cast<std::time_t>(timestamp_);
    // The fraction left after removing whole seconds: 5.25 gives 5 and 250.
    auto milliseconds = static_cast<int>((timestamp_ - static_cast<double>(seconds)) * 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // Continues where strftime stopped, overwriting its terminator.
    std::snprintf(text + n, sizeof text - n, ":%03d", milliseconds);
    return text;
}

size_t BKMessagePackLogOperation::size_from_count(uint64_t count) {
    return count < 16 ? 1 : count < 65536 ? 3 : 5;
}

// The 7 and 4 are the key lengths and the last 5 is a type byte plus a 32-bit number. The line
// "hi" needs 1 + 1 + 7 + 1 + 2 + 1 + 4 + 5 = 22 bytes.
size_t BKMessagePackLogOperation::calculateBytesNeeded() const {
    // {"Message": the line, "Time": a 32-bit number}
    return size_from_count(2) + size_from_count(7) + 7 + size_from_count(logLine().size()) +
           logLine().size() + size_from_count(4) + 4 + 5;
}

void BKMessagePackLogOperation::writeLogData() {
    // Without a log path there is nowhere to append, and the line is dropped for this sink.
    std::optional<std::string> path = BKAirTrafficController::logPath();
    if (!path)
        return;
    auto entry = BKPackLogEntry(logLine(), static_cast<uint32_t>(logTime()));
    if (!entry)
        return;
    BKAppendLogEntry(entry->data(), entry->size(), *path);
}

void BKASLLogOperation::writeLogData() {
    // Under the host's own identity: opening or closing the log here would change it for the
    // whole process. The line names the kit itself.
    ::syslog(LOG_USER | LOG_NOTICE, "%s\n", logLine().c_str());
}

void BKSTDERRLogOperation::writeLogData() {
    // Kept for the process's lifetime once known.
    static const std::string processName = program_invocation_short_name;
    static const std::string processId = std::to_string(::getpid());
    std::string stamp = formattedTimestamp();
    std::string thread = std::to_string(this->thread());
    const std::string& line = logLine();
    // iovec wants a non-const pointer, but writev only reads through it. The pieces point into the
    // strings without copying, so each string must be a named variable that outlives the write.
    auto piece = [](const std::string& text) {
        return iovec{const_cast<char*>(text.data()), text.size()};
    };
    auto literal = [](const char* text, size_t length) {
        return iovec{const_cast<char*>(text), length};
    };
    iovec pieces[10] = {piece(stamp),     literal(" ", 1), piece(processName), literal("[", 1),
                        piece(processId), literal(":", 1), piece(thread),      literal("] ", 2),
                        piece(line),      literal("\n", 1)};
    (void)!::writev(2, pieces, 10);
}

#include "platform/foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace pf {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

LogSink& currentSink() {
    static LogSink sink;
    return sink;
}

}  // namespace

void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logv(format, args);
    va_end(args);
}

void logv(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) {
        std::vsnprintf(line.data(), line.size() + 1, format, args);
    }
    logLine(line);
}

namespace {

// The length of the control sequence `text` starts with, in bytes: a C0 control or DEL, a C1
// control in UTF-8 (U+0080-U+009F, which a terminal may take for CSI and the like), or a
// bidirectional override or isolate (U+202A-U+202E, U+2066-U+2069), which reorders what
// follows it on the line; 0 for anything else.
size_t controlLength(std::string_view text, bool keepLineBreaks) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first < 0x20) {
        return keepLineBreaks && (first == '\n' || first == '\t') ? 0 : 1;
    }
    if (first == 0x7f) {
        return 1;
    }
    if (first == 0xc2 && text.size() >= 2 && byte(1) >= 0x80 && byte(1) <= 0x9f) {
        return 2;
    }
    if (first == 0xe2 && text.size() >= 3 &&
        ((byte(1) == 0x80 && byte(2) >= 0xaa && byte(2) <= 0xae) ||
         (byte(1) == 0x81 && byte(2) >= 0xa6 && byte(2) <= 0xa9))) {
        return 3;
    }
    return 0;
}

}  // namespace

std::string escapeControlBytes(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t control = controlLength(text.substr(i), keepLineBreaks);
        if (control == 0) {
            out += text[i++];
            continue;
        }
        for (size_t end = i + control; i < end; ++i) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
            out += escaped;
        }
    }
    return out;
}

void logLine(std::string_view line) {
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(line);
        return;
    }
    // Whatever names it holds, a line moves no cursor and sets no title on a terminal.
    const std::string shown = escapeControlBytes(line, true);
    std::fprintf(stderr, "%s\n", shown.c_str());
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

bool hasLogSink() {
    std::lock_guard lock(sinkMutex());
    return static_cast<bool>(currentSink());
}

LogCapture::LogCapture() {
    previous_ = setLogSink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
}

LogCapture::~LogCapture() {
    setLogSink(std::move(previous_));
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
        if (l.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace pf

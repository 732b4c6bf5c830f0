// Process-wide logging: formatted lines go to stderr, or to a sink that tests install
// to capture them.
#pragma once

#include <cstdarg>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

using LogSink = std::function<void(std::string_view line)>;

// Writes one line (printf-style format, no trailing newline needed).
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logv(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void logLine(std::string_view line);
// `text` with its control characters written as \xNN for each of their bytes, for a terminal:
// control bytes (escape sequences, carriage returns, line feeds), C1 controls encoded in UTF-8
// and the bidirectional overrides and isolates. With `keepLineBreaks`, line feeds and tabs stay
// as they are: for a whole line of the log, never for a name within one.
std::string escapeControlBytes(std::string_view text, bool keepLineBreaks = false);

// Installs `sink` (an empty function restores stderr) and returns the previous one.
LogSink setLogSink(LogSink sink);
bool hasLogSink();

// Collects every logged line while it lives; restores the previous sink afterwards.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view text) const;  // any line containing `text`
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogSink previous_;
};

}  // namespace pf

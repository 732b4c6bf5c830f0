// Reads the service's reply to the crash-time post over any split into reads: the status line
// decides, and the blank line that ends the head ends the reading. Allocates nothing.
#pragma once

#include <cstddef>

class BKCrashReplyScanner {
  public:
    static constexpr size_t kMaximumLine = 99;

    void reset();
    // Scans one read; true once the head has ended (the caller stops reading then).
    bool feed(const char* bytes, size_t length);
    bool ended() const { return ended_; }
    // Whether the status line is exactly "HTTP/1.1 200 OK" or "HTTP/1.0 200 OK".
    bool accepted() const;

  private:
    char line_[kMaximumLine + 1] = {};
    size_t lineLength_ = 0;
    bool lineEnded_ = false;
    bool lineTooLong_ = false;
    int blankLineMatch_ = 0;  // characters of "\r\n\r\n" matched so far
    bool ended_ = false;
};

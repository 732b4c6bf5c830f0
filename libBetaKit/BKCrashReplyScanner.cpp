// The crash-time reply scanner.
#include "libBetaKit/BKCrashReplyScanner.h"

#include <cstring>

// Assigning a fresh object restores the defaults given in the class, so a field added there is
// reset without a change here.
void BKCrashReplyScanner::reset() {
    *this = BKCrashReplyScanner();
}

bool BKCrashReplyScanner::feed(const char* bytes, size_t length) {
    static const char kEnd[] = "\r\n\r\n";
    for (size_t i = 0; i < length && !ended_; ++i) {
        char c = bytes[i];
        if (!lineEnded_) {
            if (c == '\r' || c == '\n' || c == '\0') {
                lineEnded_ = true;
            } else if (lineLength_ < kMaximumLine) {
                line_[lineLength_++] = c;
            } else {
                lineTooLong_ = true;
            }
        }
        if (c == kEnd[blankLineMatch_]) {
            ++blankLineMatch_;
        } else {
            // A mismatching '\r' may itself begin the blank line: in "\r\n\r\r\n\r\n" the fourth
            // character puts the count back to 1, and the end is still found.
            blankLineMatch_ = c == '\r' ? 1 : 0;
        }
        if (blankLineMatch_ == 4)
            ended_ = true;
    }
    return ended_;
}

bool BKCrashReplyScanner::accepted() const {
    static const char kOne[] = "HTTP/1.1 200 OK";
    static const char kZero[] = "HTTP/1.0 200 OK";
    // Both texts have 15 characters without their terminator, so a longer line that merely begins
    // with one of them is refused.
    if (lineTooLong_ || lineLength_ != sizeof kOne - 1)
        return false;
    return std::memcmp(line_, kOne, lineLength_) == 0 ||
           std::memcmp(line_, kZero, lineLength_) == 0;
}

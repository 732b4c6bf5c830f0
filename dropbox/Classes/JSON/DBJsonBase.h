// DBJsonBase: what the JSON parser and writer share: the error domain and codes, the error
// trace of one top-level call, and the nesting depth with its limit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

inline constexpr const char* DBJsonErrorDomain = "DBJsonErrorDomain";

enum DBJsonErrorCode : int64_t {
    DBJsonErrorUnsupported = 1,       // writer: a value or key JSON cannot hold
    DBJsonErrorNumber = 2,            // malformed number
    DBJsonErrorParse = 3,             // unexpected character or missing value
    DBJsonErrorFragment = 4,          // a scalar where an object or array is required
    DBJsonErrorControlCharacter = 5,  // raw control byte inside a string
    DBJsonErrorUnicode = 6,           // bad \u escape or bytes that are not UTF-8
    DBJsonErrorDepth = 7,             // nested too deep
    DBJsonErrorEscape = 8,            // unknown backslash escape
    DBJsonErrorTrailingComma = 9,
    DBJsonErrorTrailingGarbage = 10,
    DBJsonErrorEndOfInput = 11,
    DBJsonErrorNilInput = 12,
};

// However the limit is set, nesting never goes deeper than this, so that parsing, writing,
// copying and freeing a value always fit the stack.
inline constexpr unsigned kDBJsonDepthCeiling = 1024;

class DBJsonBase {
  public:
    using ErrorTrace = std::vector<std::shared_ptr<const pf::Error>>;

    // The errors of the last top-level call, oldest first; each holds the one before as its
    // underlying error. Empty after a call that succeeded.
    const ErrorTrace& errorTrace() const { return errorTrace_; }
    void addErrorWithCode(int64_t code, std::string description);
    void clearErrorTrace() { errorTrace_.clear(); }
    void setErrorTrace(ErrorTrace trace) { errorTrace_ = std::move(trace); }

    unsigned depth() const { return depth_; }
    // 512 by default; 0 means no limit of the caller's (the ceiling above still holds).
    unsigned maxDepth() const { return maxDepth_; }
    void setMaxDepth(unsigned maxDepth) { maxDepth_ = maxDepth; }

  protected:
    // Enters one array or object; false (with "Nested too deep") past the limit.
    bool enterNesting();
    void leaveNesting() { --depth_; }
    void resetDepth() { depth_ = 0; }

  private:
    ErrorTrace errorTrace_;
    unsigned depth_ = 0;
    unsigned maxDepth_ = 512;
};

// The trace as one text for logs: each description, oldest first, in parentheses.
std::string DBJsonErrorTraceDescription(const DBJsonBase::ErrorTrace& trace);

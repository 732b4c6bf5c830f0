/*
 * Builds, prints and compares error records, and ends the process when a required argument is
 * missing.
 */
#include "platform/foundation/Error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"

namespace pf {

Error Error::posix(int errnum, std::string description) {
    Error e;
    e.domain = kPOSIXErrorDomain;
    e.code = errnum;
    // Without a description both texts come from strerror, and debugDescription() then prints the
    // text once.
    e.localizedDescription = description.empty() ? std::strerror(errnum) : std::move(description);
    if (e.failureReason.empty()) {
        e.failureReason = std::strerror(errnum);
    }
    return e;
}

// Leaves out empty parts, so posix(2, "Cannot open") reads "NSPOSIXErrorDomain 2: Cannot open (No
// such file or directory)" on Linux. Underlying errors nest in brackets by recursion.
std::string Error::debugDescription() const {
    std::string s = domain + " " + std::to_string(code);
    if (!localizedDescription.empty()) {
        s += ": " + localizedDescription;
    }
    if (!failureReason.empty() && failureReason != localizedDescription) {
        s += " (" + failureReason + ")";
    }
    if (underlyingError) {
        s += " [" + underlyingError->debugDescription() + "]";
    }
    return s;
}

bool operator==(const Error& a, const Error& b) {
    if (a.domain != b.domain || a.code != b.code ||
        a.localizedDescription != b.localizedDescription || a.failureReason != b.failureReason ||
        a.userInfo != b.userInfo) {
        return false;
    }
    // Settles the cases with a null pointer before the dereference below, which compares the
    // chains by content rather than by address.
    if (!a.underlyingError || !b.underlyingError) {
        return !a.underlyingError && !b.underlyingError;
    }
    return *a.underlyingError == *b.underlyingError;
}

// With a null `out` the error is simply discarded.
bool setError(Error* out, Error error) {
    if (out) {
        *out = std::move(error);
    }
    return false;
}

namespace detail {

void invalidParameter(const char* expression, const char* file, int line) {
    std::string message = std::string("Invalid parameter not satisfying: ") + expression;
    logLine(message);
    // A capturing sink may swallow the line; the reason for the stop must reach stderr.
    if (hasLogSink()) {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    std::fprintf(stderr, "  at %s:%d\n", file, line);
    // Ending here keeps the [[noreturn]] promise of the declaration.
    std::abort();
}

}  // namespace detail
}  // namespace pf

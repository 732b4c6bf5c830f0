// pf::Error: a failure record returned through an optional `Error*` out-parameter,
// plus the assertion that stops on programming errors (a missing required argument).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace pf {

inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

// Codes of kCocoaErrorDomain that the platform layer produces.
enum CocoaErrorCode : int64_t {
    kFileNoSuchFileError = 4,
    kFileReadUnknownError = 256,
    kFileReadNoPermissionError = 257,
    kFileReadNoSuchFileError = 260,
    kFileReadTooLargeError = 263,
    kFileWriteUnknownError = 512,
    kFileWriteNoPermissionError = 513,
    kFileWriteFileExistsError = 516,
    kFileWriteOutOfSpaceError = 640,
    kUserCancelledError = 3072,
    kPropertyListReadCorruptError = 3840,
    kPropertyListWriteInvalidError = 3851,
    kCoderReadCorruptError = 4864,
};

struct Error {
    Error() = default;
    Error(std::string domain, int64_t code, std::string localizedDescription = {},
          std::string failureReason = {}, std::shared_ptr<const Error> underlyingError = {})
        : domain(std::move(domain)),
          code(code),
          localizedDescription(std::move(localizedDescription)),
          failureReason(std::move(failureReason)),
          underlyingError(std::move(underlyingError)) {}

    std::string domain;
    int64_t code = 0;
    std::string localizedDescription;
    std::string failureReason;
    std::shared_ptr<const Error> underlyingError;
    Value::Dictionary userInfo;

    // An error in kPOSIXErrorDomain for `errnum`; the description defaults to strerror.
    static Error posix(int errnum, std::string description = {});

    bool is(std::string_view d, int64_t c) const { return domain == d && code == c; }

    // One line for logs: "<domain> <code>: <description> (<reason>) [<underlying>]".
    std::string debugDescription() const;

    friend bool operator==(const Error& a, const Error& b);
};

// Fills `*out` when the caller asked for the error; returns false so that a failing
// operation can end with `return pf::setError(error, ...);`.
bool setError(Error* out, Error error);

namespace detail {
[[noreturn]] void invalidParameter(const char* expression, const char* file, int line);
}

}  // namespace pf

// Stops the process with "Invalid parameter not satisfying: <expression>" when the
// condition is false. Use for required arguments only; outside input is never asserted.
#define PF_ASSERT_PARAM(condition)                                          \
    do {                                                                    \
        if (!(condition)) {                                                 \
            ::pf::detail::invalidParameter(#condition, __FILE__, __LINE__); \
        }                                                                   \
    } while (0)

// Stops the process on a programming error of a caller of the kit, naming the exception kind
// and the message the platform's own collections would raise.
#pragma once

#include <string>

inline constexpr const char* kBKInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* kBKInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* kBKRangeException = "NSRangeException";
inline constexpr const char* kBKMallocException = "NSMallocException";

[[noreturn]] void BKRaise(const char* exceptionName, const std::string& reason);

// Replacing several ranges of a text at once, with the positions of the inserted strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Range.h"

inline constexpr const char* kInvalidArgumentErrorDomain = "NSInvalidArgumentException";

// Replaces each of `ranges` (UTF-16 units of `text`, ascending, not overlapping; adjacent is
// fine) by the string paired with it. `newRanges`, when given, receives the UTF-16 ranges of
// the inserted strings in the result (cleared when there are no ranges).
// Different element counts are a programming error (assertion). Overlapping, unordered or
// out-of-bounds ranges come from data and fail with kInvalidArgumentErrorDomain instead of
// stopping the application: "overlapping ranges not allowed" / "range out of bounds".
std::optional<std::string> stringByReplacingCharactersInRanges(
    std::string_view text, const std::vector<pf::Range>& ranges,
    const std::vector<std::string>& strings, std::vector<pf::Range>* newRanges = nullptr,
    pf::Error* error = nullptr);

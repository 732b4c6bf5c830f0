// The comparison rules of predicates and sort orders. Both the in-memory evaluation and the
// SQL functions the store registers call these, so a predicate selects the same rows either way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace pf {

enum class ComparisonOperator {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    In,
    BeginsWith,
    EndsWith,
    Contains,
    Like,
};

// Modifiers written after an operator: [c] ignores case, [d] ignores diacritics.
enum ComparisonOptions : unsigned {
    kCaseInsensitive = 1,
    kDiacriticInsensitive = 2,
};

namespace detail {

// Rules: nil equals only nil and orders with nothing; numbers and booleans compare by
// value; dates with dates; strings by code point (or folded with the options); IN asks
// whether any element of an array equals the left side (a nil left side is never in);
// the string operators need two strings. LIKE takes * for any run and ? for one character.
bool evaluateComparison(ComparisonOperator op, unsigned options, const Value& lhs,
                        const Value& rhs);

// The total order used by sort descriptors, matching SQLite's column order:
// nil < numbers, booleans and dates (by value) < strings (by code point) < anything else.
int compareForSort(const Value& a, const Value& b);

// Code points of `utf8` (invalid bytes become U+FFFD), case-folded and without
// diacritics as the options ask.
std::u32string foldString(std::string_view utf8, unsigned options);

bool likeMatch(std::u32string_view pattern, std::u32string_view text);

}  // namespace detail
}  // namespace pf

// The binary property-list writer: values straight to bytes, each distinct string, number and
// reference written once and shared, so keyed archives with thousands of repeated keys stay
// small and quick to write.
#pragma once

#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::PropertyList {

// Null values, text that is not UTF-8 or holds NUL, dates that are not finite, references past
// 32 bits and nesting
// deeper than `maxDepth` are refused with an error naming the problem.
std::optional<Value::Data> encodeBinary(const Value& value, int maxDepth, Error* error);

}  // namespace pf::PropertyList

// Conversion between the property-list library's node trees and pf::Value, for the readers of
// both formats and the binary writer.
#pragma once

#include <plist/plist.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::PropertyList {

struct PlistFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using Node = std::unique_ptr<void, PlistFree>;

Error readError(std::string reason);
Error writeError(std::string reason);

// The value of a node tree. Strings that start with `dateMark` (when not empty) hold the text
// of a date element and are read as dates; text that is not UTF-8 is repaired with U+FFFD.
// Errors name the key of the value that is wrong.
std::optional<Value> valueFromNode(plist_t node, std::string_view dateMark, int maxDepth,
                                   Error* error);

// A node tree for the library's writers (tests compare against them); text that is not UTF-8 or
// holds NUL is refused.
Node nodeFromValue(const Value& value, int maxDepth, Error* error);

}  // namespace pf::PropertyList

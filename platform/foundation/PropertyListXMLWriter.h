// Writes pf::Value as XML property-list text in the layout the platform's own writer uses
// (tab indentation, wrapped base64, sorted keys), as text every XML 1.0 reader accepts.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::PropertyList {

// Carriage returns are written as "&#13;" so that they survive line-end normalisation;
// characters XML 1.0 cannot carry at all (C0 controls other than tab, LF and CR, U+FFFE,
// U+FFFF) are written as U+FFFD. Text that is not UTF-8, null values, dates outside the
// years 1 to 9999 and nesting deeper than `maxDepth` fail with kPropertyListWriteInvalidError
// naming the key.
std::optional<std::string> writeXMLText(const Value& value, int maxDepth, Error* error);

}  // namespace pf::PropertyList

// Property-list files: XML (the platform's DOCTYPE and version 1.0) and binary, read into
// and written from pf::Value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::PropertyList {

enum class Format { XML, Binary };

// Reads an XML or binary property list (told apart by its first bytes). A malformed list
// fails with kCocoaErrorDomain / kPropertyListReadCorruptError.
std::optional<Value> read(std::string_view bytes, Error* error = nullptr);
std::optional<Value> read(const Value::Data& bytes, Error* error = nullptr);

// Writes `value` as XML text with the standard header, DOCTYPE and <plist version="1.0">.
// Null values cannot be written (kPropertyListWriteInvalidError); dictionary keys come out
// sorted. Dates keep whole seconds, as in the XML format itself.
std::optional<std::string> writeXML(const Value& value, Error* error = nullptr);
std::optional<Value::Data> writeBinary(const Value& value, Error* error = nullptr);

}  // namespace pf::PropertyList

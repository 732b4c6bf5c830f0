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

// Reads an XML or binary property list (told apart by its first bytes). A malformed list, a
// date element that is not a date, and nesting or sharing beyond what the readers can take
// fail with kCocoaErrorDomain / kPropertyListReadCorruptError, the failure reason naming the
// key. Text that is not UTF-8 is repaired with U+FFFD.
std::optional<Value> read(std::string_view bytes, Error* error = nullptr);
std::optional<Value> read(const Value::Data& bytes, Error* error = nullptr);
// The format read() takes `bytes` for.
Format formatOf(std::string_view bytes);

// Writes `value` as XML text with the standard header, DOCTYPE and <plist version="1.0">.
// Null values, text that is not UTF-8 and dates outside the years 1 to 9999 cannot be written
// (kPropertyListWriteInvalidError); dictionary keys come out sorted. Dates keep whole seconds,
// as in the XML format itself. CR is written as "&#13;"; characters XML 1.0 cannot carry
// (other C0 controls, U+FFFE, U+FFFF) become U+FFFD, so that every XML reader takes the file.
std::optional<std::string> writeXML(const Value& value, Error* error = nullptr);
// Whether writeXML can hold `date` (years 1 to 9999).
bool isWritableXMLDate(Date date);
// Binary lists hold dates to the microsecond over the whole range of pf::Date; text that is
// not UTF-8 or holds NUL cannot be written.
std::optional<Value::Data> writeBinary(const Value& value, Error* error = nullptr);

}  // namespace pf::PropertyList

// Query strings of the HTTP client: the text of a parameter value, value escaping, flattening
// of nested dictionaries and arrays into key-value components, and the joined string.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

// The platform's number for UTF-8, the only string encoding the client speaks.
inline constexpr unsigned NKUTF8StringEncoding = 4;
inline constexpr const char* NKHTTPClientErrorDomain = "com.vorlin.networking.error";

// One rule for a value's text, in queries and form fields: a string as it is, an integer in
// decimal, a real in its shortest round-trip text ("21.5", "21"), a boolean as 1 or 0.
std::string NKQueryValueText(const pf::Value& value);

// Percent-escapes `text` for a query value; existing escapes are decoded first, so an escaped
// value comes out the same.
std::string NKEscapeQueryValue(std::string_view text, unsigned encoding = NKUTF8StringEncoding);

class NKQueryStringComponent {
  public:
    NKQueryStringComponent(std::optional<std::string> key, pf::Value value)
        : key_(std::move(key)), value_(std::move(value)) {}
    const std::optional<std::string>& key() const { return key_; }
    const pf::Value& value() const { return value_; }
    // "key=escaped value"; the key is never escaped, and an absent key reads "(null)".
    std::string URLEncodedStringValueWithEncoding(unsigned encoding) const;
    std::string keyText() const { return key_.value_or("(null)"); }

  private:
    std::optional<std::string> key_;
    pf::Value value_;
};

std::vector<NKQueryStringComponent> NKFlattenQueryComponents(std::optional<std::string> key,
                                                             const pf::Value& value);
std::string NKBuildQueryString(const pf::Value& parameters,
                               unsigned encoding = NKUTF8StringEncoding);

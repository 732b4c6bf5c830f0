// Query strings to and from dictionaries, as the storage client's link answers and requests
// carry them.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// "a=1&b=x%20y" → {a: "1", b: "x y"}. Keys stay as written; a later duplicate replaces an
// earlier one; a part without "=" gets an empty value and empty parts are skipped; a value
// whose escapes do not decode to UTF-8 is kept as written.
pf::Value::Dictionary dictionaryWithQueryString(std::string_view query);

// Each key and value (numbers and booleans as their text) escaped for a query, everything
// but letters, digits and "-._~" escaped, joined as "k=v&k=v" in key order.
std::string urlRepresentation(const pf::Value::Dictionary& dictionary);

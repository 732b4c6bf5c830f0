// Query parameters of a URL, as the URL scheme handlers read them.
#pragma once

#include <map>
#include <string>

#include "platform/foundation/URL.h"

// Maps each key of the URL's query to its value. Keys stay as written; values are
// percent-unescaped as UTF-8. A later equal key wins; a fragment stays part of the last value.
// Pieces without "=" and values that do not unescape to UTF-8 are skipped.
std::map<std::string, std::string> parseURLParameters(const pf::URL& url);

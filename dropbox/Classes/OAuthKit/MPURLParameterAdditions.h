// URI escaping and the URL forms that OAuth signing reads.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/URL.h"

// Escapes every byte as %XX (UTF-8, upper-case hex) except letters, digits and "-._~".
std::string MPURIPercentEscape(std::string_view text);
// The URL's absolute string, escaped as above.
std::string MPURIPercentEscape(const pf::URL& url);

// The absolute string, with "/" appended when the URL has an empty path and no query.
std::string absoluteNormalizedString(const pf::URL& url);
// The URL cut at its first "?" (the URL itself when it has no query).
pf::URL urlByRemovingQuery(const pf::URL& url);

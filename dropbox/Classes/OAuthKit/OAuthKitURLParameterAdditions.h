// The URL forms that OAuth signing reads.
#pragma once

#include <string>

#include "platform/foundation/URL.h"

// The absolute string, with "/" appended when the URL has an empty path and no query.
std::string absoluteNormalizedString(const pf::URL& url);
// The URL cut at its first "?" (the URL itself when it has no query).
pf::URL urlByRemovingQuery(const pf::URL& url);

// Whether one URL lies at or below another, by path components.
#pragma once

#include "platform/foundation/URL.h"

// True when every path component of `url` equals `self`'s component at the same position
// (so a URL is a sub-path of itself); false for a null `url`.
bool isSubpathOfURL(const pf::URL& self, const pf::URL* url);

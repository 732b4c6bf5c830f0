// URI escaping for OAuth signing.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/URL.h"

// Escapes every byte as %XX (UTF-8, upper-case hex) except letters, digits and "-._~".
std::string stringByAddingURIPercentEscapes(std::string_view text);
// The URL's absolute string, escaped as above.
std::string stringByAddingURIPercentEscapes(const pf::URL& url);

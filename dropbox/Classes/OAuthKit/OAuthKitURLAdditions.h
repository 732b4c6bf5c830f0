// URL and string helpers of the OAuth facade: adding parameters to a URL, matching a host
// against a configured domain, and telling dotted IPv4 addresses.
#pragma once

#include <string_view>
#include <vector>

#include "dropbox/Classes/OAuthKit/OAuthKitURLRequestParameter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// The URL without its query, then "?" and the given parameters merged with the query's own
// (the query's values win); the URL itself when it has no query and nothing is added.
pf::URL urlByAddingParameterDictionary(const pf::URL& url, const pf::Value::Dictionary& parameters);
// The query's parameters followed by the given ones.
pf::URL urlByAddingParameters(const pf::URL& url,
                              const std::vector<OAuthKitURLRequestParameter>& parameters);
// An IP host matches only itself; a longer host matches when the name's first occurrence ends
// it; a name one character longer matches when its tail equals the host, ignoring case. A
// host equal to the name does not match.
bool domainMatches(const pf::URL& url, std::string_view name);
// Four dot-separated runs of digits, the first three at most 254, the last below 255.
bool isIPAddress(std::string_view text);

// URL and string helpers of the OAuth facade.
#include "dropbox/Classes/OAuthKit/OAuthKitURLAdditions.h"

#include <strings.h>

#include <algorithm>

#include "dropbox/Classes/OAuthKit/OAuthKitURLParameterAdditions.h"

namespace {

// Rebuilds URLs with extra query parameters and decides whether a host falls under a configured
// domain. Both adding functions parse the existing query, combine it with the new parameters and
// replace the whole query here. The domain check first separates IP addresses, which have no
// subdomains, from names.
pf::URL withQuery(const pf::URL& url, const std::string& query) {
    return *pf::URL::parse(urlByRemovingQuery(url).absoluteString() + "?" + query);
}

}  // namespace

pf::URL urlByAddingParameterDictionary(const pf::URL& url,
                                       const pf::Value::Dictionary& parameters) {
    if (!url.query() && parameters.empty()) {
        return url;
    }
    pf::Value::Dictionary merged = parameters;
    for (auto& [name, value] :
         OAuthKitURLRequestParameter::parameterDictionaryFromString(url.query().value_or(""))) {
        // Overwrites the given value: adding a=1 to a query a=2 keeps a=2.
        merged.insert_or_assign(name, value);
    }
    return withQuery(url, OAuthKitURLRequestParameter::parameterStringForDictionary(merged));
}

pf::URL urlByAddingParameters(const pf::URL& url,
                              const std::vector<OAuthKitURLRequestParameter>& parameters) {
    // A list, unlike the dictionary above, keeps repeated names: a=1 in the query and an added a=2
    // both remain.
    std::vector<OAuthKitURLRequestParameter> all =
        OAuthKitURLRequestParameter::parametersFromString(url.query().value_or(""));
    all.insert(all.end(), parameters.begin(), parameters.end());
    return withQuery(url, OAuthKitURLRequestParameter::parameterStringForParameters(all));
}

bool domainMatches(const pf::URL& url, std::string_view name) {
    std::string host = url.host();
    if (isIPAddress(host)) {
        return host == name;
    }
    if (host.size() > name.size()) {
        // With name ".example.com", host "api.example.com" has the match at 3, and 3 + 12 = 15 is
        // the host's length.
        size_t at = host.find(name);
        return at != std::string::npos && at + name.size() == host.size();
    }
    // Lets ".example.com" cover the bare host "example.com" too.
    if (name.size() == host.size() + 1) {
        std::string tail(name.substr(1));
        return strcasecmp(tail.c_str(), host.c_str()) == 0;
    }
    return false;
}

bool isIPAddress(std::string_view text) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t dot = text.find('.', start);
        // Empty pieces are kept, so "1..2.3" has four parts and is rejected below for the empty
        // one.
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (parts.size() != 4) {
        return false;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty() ||
            parts[i].find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        unsigned value = 0;
        for (char c : parts[i]) {
            // Capped at 1000 so that a long run of digits cannot overflow and wrap back into
            // range.
            value = std::min(1000u, value * 10 + unsigned(c - '0'));
        }
        if (i < 3 ? value > 254 : value >= 255) {
            return false;
        }
    }
    return true;
}

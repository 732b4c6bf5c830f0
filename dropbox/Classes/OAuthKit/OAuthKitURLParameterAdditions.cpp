// URL normalisation for OAuth signing.
#include "dropbox/Classes/OAuthKit/OAuthKitURLParameterAdditions.h"

// Gives OAuth signing two forms of a URL, one with "/" standing for an empty path and one cut
// before the query, both made from the absolute string.
std::string absoluteNormalizedString(const pf::URL& url) {
    std::string text = url.absoluteString();
    if (url.percentEncodedPath().empty() && !url.query()) {
        text += "/";
    }
    return text;
}

pf::URL urlByRemovingQuery(const pf::URL& url) {
    std::string text = url.absoluteString();
    size_t mark = text.find('?');
    if (mark == std::string::npos) {
        return url;
    }
    // Falls back to the whole URL when the cut text does not parse.
    return pf::URL::parse(std::string_view(text).substr(0, mark)).value_or(url);
}

// URI escaping for OAuth signing.
#include "dropbox/Classes/OAuthKit/OAuthKitURLEscapingAdditions.h"

// Escapes text for OAuth signing; the URL overload sends its absolute string through the text one,
// so both follow one rule.
std::string stringByAddingURIPercentEscapes(std::string_view text) {
    return pf::percentEncode(text, pf::kURLUnreservedOnly);
}

std::string stringByAddingURIPercentEscapes(const pf::URL& url) {
    return stringByAddingURIPercentEscapes(url.absoluteString());
}

// The sign-in address and the redirect check, both from the settings.
#include "screens/settings/FoursquareSignIn.h"

#include <algorithm>
#include <cctype>

#include "capture/CaptureSettings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/LoopbackHost.h"
#include "platform/ui/AlertView.h"
#include "screens/settings/NotSetUp.h"

namespace FoursquareSignIn {

namespace {

// An empty stored string counts as unset, so callers fall back to their default with value_or
// instead of building an address from nothing.
std::optional<std::string> setting(const char* key) {
    std::optional<std::string> value = pf::UserDefaults::standard()->stringForKey(key);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

// Strips every slash at the end, so a base ending in "//" loses both and a path starting with "/"
// can be appended with exactly one between them. A string made only of slashes comes back empty.
std::string withoutTrailingSlash(std::string address) {
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    return address;
}

// A port written in the address wins; otherwise the scheme supplies it, so an https address
// without a port equals the same one with ":443". Any other scheme without a port gives -1, which
// still compares equal between two such addresses.
int effectivePort(const pf::URL& url) {
    if (std::optional<int> port = url.port()) {
        return *port;
    }
    return url.scheme() == "https" ? 443 : url.scheme() == "http" ? 80 : -1;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A bare host and the same host followed by "/" name the same page, so an empty path is compared
// as "/".
std::string pathOrRoot(const pf::URL& url) {
    std::string path = url.path();
    return path.empty() ? "/" : path;
}

}  // namespace

bool isSecureWebAddress(const std::string& address) {
    std::optional<pf::URL> url = pf::URL::parse(address);
    if (!url || url->host().empty()) {
        return false;
    }
    const std::string scheme = lowered(url->scheme());
    return scheme == "https" || (scheme == "http" && pf::isLoopbackHost(url->host()));
}

// The setting is read and checked on each call, so an edit takes effect at once and a rejected
// value is logged every time. The slash is stripped last, from the setting and the default alike,
// because callers append paths that begin with "/".
std::string productWebSite() {
    std::optional<std::string> configured = setting(kProductWebSiteKey);
    if (configured && !isSecureWebAddress(*configured)) {
        // The help pages and the sign-in redirect hang below it: never a plain-text site.
        pf::log("Settings: the product web site must be an https address; the default is used");
        configured.reset();
    }
    return withoutTrailingSlash(configured.value_or(kDefaultProductWebSite));
}

std::string redirectAddress() {
    // value_or evaluates its argument first, so productWebSite() runs, and may log, even when the
    // redirect has a setting of its own.
    return setting(kRedirectURLKey).value_or(productWebSite() + "/");
}

// The redirect sent here comes from the same redirectAddress() that isRedirect() compares with, so
// the page that is asked for and the page that is recognised agree as long as the settings don't
// change in between.
std::optional<std::string> signInAddress() {
    std::optional<std::string> clientID = CaptureSettings::current()->foursquareClientID();
    if (!clientID) {
        return std::nullopt;
    }
    std::string base =
        withoutTrailingSlash(setting(kAuthorizeBaseURLKey).value_or(kDefaultAuthorizeBaseURL));
    // Both encoded: a redirect with a query of its own stays one parameter.
    return base +
           "/oauth2/authorize?client_id=" + pf::percentEncode(*clientID, pf::kURLUnreservedOnly) +
           "&response_type=token&redirect_uri=" +
           pf::percentEncode(redirectAddress(), pf::kURLUnreservedOnly);
}

// A configured redirect that doesn't parse, or lacks a scheme or host, matches nothing. Scheme and
// host ignore case while the path does not: "/Done" and "/done" differ.
bool isRedirect(const pf::URL& url) {
    std::optional<pf::URL> redirect = pf::URL::parse(redirectAddress());
    if (!redirect || redirect->scheme().empty() || redirect->host().empty()) {
        return false;
    }
    return lowered(url.scheme()) == lowered(redirect->scheme()) &&
           lowered(url.host()) == lowered(redirect->host()) &&
           effectivePort(url) == effectivePort(*redirect) &&
           pathOrRoot(url) == pathOrRoot(*redirect);
}

// The path is left out on purpose: sign-in may walk through several pages of the site, and each of
// them has to pass.
bool isOnAuthorizeHost(const pf::URL& url) {
    std::optional<pf::URL> base =
        pf::URL::parse(setting(kAuthorizeBaseURLKey).value_or(kDefaultAuthorizeBaseURL));
    if (!base || base->host().empty()) {
        return false;
    }
    return lowered(url.scheme()) == lowered(base->scheme()) &&
           lowered(url.host()) == lowered(base->host()) &&
           effectivePort(url) == effectivePort(*base);
}

std::string notSetUpMessage() {
    return NotSetUp::message("Foursquare sign-in is not set up.",
                             {CaptureSettings::kFoursquareClientIDKey});
}

void showNotSetUp() {
    std::make_shared<pf::ui::AlertView>(NotSetUp::kTitle, notSetUpMessage(), nullptr, "OK")->show();
}

}  // namespace FoursquareSignIn

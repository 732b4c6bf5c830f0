// The about page's settings, read from the user defaults each time, with their shipped values.
#include "screens/settings/AboutSettings.h"

#include <cctype>
#include <optional>

#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/LoopbackHost.h"
#include "screens/settings/NotSetUp.h"

namespace AboutSettings {

namespace {

// An empty value counts as unset, so the result is empty only if the fallback is. twitterHandle()
// relies on this when it looks at the first character.
std::string setting(const char* key, const char* fallback) {
    std::optional<std::string> value = pf::UserDefaults::standard()->stringForKey(key);
    return value && !value->empty() ? *value : fallback;
}

// Removes all slashes at the end, not just one, so callers can append a path that begins with "/"
// without doubling it.
std::string withoutTrailingSlash(std::string address) {
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    return address;
}

std::string addressSetting(const char* key, const char* fallback) {
    return withoutTrailingSlash(secureAddress(setting(key, fallback)));
}

}  // namespace

// Text that does not parse comes back unchanged. Otherwise the first four characters, "http", are
// replaced, and everything from "://" on, including port and path, stays as written.
std::string secureAddress(const std::string& address) {
    std::optional<pf::URL> url = pf::URL::parse(address);
    if (!url || url->scheme() != "http" || pf::isLoopbackHost(url->host())) {
        return address;
    }
    return "https" + address.substr(4);
}

std::string blogURL() {
    return addressSetting(kBlogURLKey, "https://blog.vorlin.app");
}

// Empty when the address does not parse.
std::string hostName(const std::string& address) {
    std::optional<pf::URL> url = pf::URL::parse(address);
    return url ? url->host() : "";
}

// The setting may be written with or without the sign: "name" and "@name" both give "@name".
std::string twitterHandle() {
    std::string handle = setting(kTwitterHandleKey, "vorlinapp");
    return handle.front() == '@' ? handle : "@" + handle;
}

// substr(1) drops the "@" that twitterHandle() guarantees. Encoding keeps a "/" or "?" in the
// handle from changing the address's path.
std::string twitterWebURL() {
    return addressSetting(kTwitterWebURLKey, "https://mobile.twitter.com") + "/" +
           pf::percentEncode(twitterHandle().substr(1), pf::kURLUnreservedOnly);
}

std::string facebookPageName() {
    return setting(kFacebookPageNameKey, "vorlinapp");
}

// One character that is not a digit voids the whole value: "12a4" gives an empty string, not 12
// and not the fallback.
std::string facebookPageID() {
    std::string id = setting(kFacebookPageIDKey, "184629305817342");
    for (char c : id) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return "";  // the page's numeric identifier, or none
        }
    }
    return id;
}

std::string facebookWebURL() {
    return addressSetting(kFacebookWebURLKey, "https://m.facebook.com") + "/" +
           pf::percentEncode(facebookPageName(), pf::kURLUnreservedOnly);
}

// Reads the defaults directly, as there is no fallback to offer. "042" is built up as 0, 4, 42; a
// value of 0 counts as none.
std::optional<uint64_t> appStoreID() {
    std::optional<std::string> text = pf::UserDefaults::standard()->stringForKey(kAppStoreIDKey);
    // Nineteen digits always fit in 64 bits, while twenty can exceed the maximum of about 1.8e19,
    // so the length check keeps the sum below from overflowing.
    if (!text || text->empty() || text->size() > 19) {
        return std::nullopt;
    }
    uint64_t id = 0;
    for (char c : *text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        id = id * 10 + uint64_t(c - '0');
    }
    return id != 0 ? std::optional<uint64_t>(id) : std::nullopt;
}

std::string storeLookupURL() {
    return addressSetting(kStoreLookupURLKey, "https://itunes.apple.com");
}

std::string storeProductURL() {
    return addressSetting(kStoreProductURLKey, "https://itunes.apple.com");
}

std::string storeImageURL() {
    return addressSetting(kStoreImageURLKey, "https://r.mzstatic.com");
}

std::string storeReviewURL() {
    return addressSetting(kStoreReviewURLKey, "https://itunes.apple.com");
}

// The path can start with "/" because storeReviewURL() has already lost its trailing slashes.
std::string reviewPageAddress(uint64_t id) {
    return storeReviewURL() +
           "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=" + std::to_string(id) +
           "&pageNumber=0&sortOrdering=1&type=Purple+Software&mt=8";
}

std::string newsletterURL() {
    return addressSetting(kNewsletterURLKey, "https://lists.vorlin.app");
}

std::string newsletterListID() {
    return setting(kNewsletterListIDKey, "b71e04d9c26a58f3e90b4d17a36c82f5");
}

std::string newsletterAPIKey() {
    return setting(kNewsletterAPIKeyKey, "");
}

std::string newsletterPassword() {
    return setting(kNewsletterPasswordKey, "");
}

std::string storePageNotSetUp() {
    return NotSetUp::message("The App Store page is not set up.", {kAppStoreIDKey});
}

}  // namespace AboutSettings

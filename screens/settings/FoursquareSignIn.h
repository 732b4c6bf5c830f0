// FoursquareSignIn: the address of the venue service's sign-in page, and the one redirect that
// may hand the app a token. The client identifier is the venue service's own setting; the
// authorize page and the redirect are settings too, the redirect defaulting to the product web
// site's home page over https.
#pragma once

#include <optional>
#include <string>

namespace pf {
class URL;
}

namespace FoursquareSignIn {

inline constexpr const char* kAuthorizeBaseURLKey = "VLFoursquareAuthorizeURL";
inline constexpr const char* kDefaultAuthorizeBaseURL = "https://foursquare.com";
inline constexpr const char* kRedirectURLKey = "VLFoursquareRedirectURL";
inline constexpr const char* kProductWebSiteKey = "VLProductWebSite";
inline constexpr const char* kDefaultProductWebSite = "https://www.vorlin.app";

// An https address, or plain http to this machine (test servers).
bool isSecureWebAddress(const std::string& address);
// The product web site's address with no trailing "/" (help and tips pages hang below it); a
// setting that is not a secure web address gives way to the default.
std::string productWebSite();
// Where the sign-in page sends its answer: the setting, else the product site's home page.
std::string redirectAddress();
// "<authorize base>/oauth2/authorize?client_id=…&response_type=token&redirect_uri=…", both
// percent-encoded; none without a client identifier.
std::optional<std::string> signInAddress();
// Whether `url` is the redirect: same scheme, host, port and path (query and fragment free).
bool isRedirect(const pf::URL& url);
// Whether `url` is on the sign-in page's own site: the configured authorize base's scheme,
// host and port. Only a page there may lead to the redirect.
bool isOnAuthorizeHost(const pf::URL& url);

// What the sign-in rows say, in an alert, when there is no client identifier.
std::string notSetUpMessage();
void showNotSetUp();

}  // namespace FoursquareSignIn

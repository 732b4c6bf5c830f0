// AboutSettings: where the about page, the tell-a-friend mail and the rating prompt point: the
// product's blog and social pages, the store's identifier and hosts, and the mailing list's
// endpoint and account. All are settings; the addresses have shipped defaults and come back as
// https (plain http only to this machine). The store identifier and the mailing list's
// credentials have none: without them the store is never asked and nothing is signed up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace AboutSettings {

inline constexpr const char* kBlogURLKey = "VLBlogURL";
inline constexpr const char* kTwitterHandleKey = "VLTwitterHandle";
inline constexpr const char* kFacebookPageNameKey = "VLFacebookPageName";
inline constexpr const char* kFacebookPageIDKey = "VLFacebookPageID";
inline constexpr const char* kTwitterWebURLKey = "VLTwitterWebURL";
inline constexpr const char* kFacebookWebURLKey = "VLFacebookWebURL";

// Shared with the rating prompt.
inline constexpr const char* kAppStoreIDKey = "VLAppStoreID";
inline constexpr const char* kStoreLookupURLKey = "VLAppStoreLookupURL";
inline constexpr const char* kStoreProductURLKey = "VLAppStoreProductURL";
inline constexpr const char* kStoreImageURLKey = "VLAppStoreImageURL";
inline constexpr const char* kStoreReviewURLKey = "VLAppStoreReviewURL";

inline constexpr const char* kNewsletterURLKey = "VLNewsletterURL";
inline constexpr const char* kNewsletterListIDKey = "VLNewsletterListID";
inline constexpr const char* kNewsletterAPIKeyKey = "VLNewsletterAPIKey";
inline constexpr const char* kNewsletterPasswordKey = "VLNewsletterPassword";

// What the store rows say without a store identifier.
std::string storePageNotSetUp();

// `address` as it may leave the application: https kept, http to a loopback host kept, any
// other http raised to https.
std::string secureAddress(const std::string& address);

// The blog's home page ("https://…", no trailing "/") and its host name.
std::string blogURL();
std::string hostName(const std::string& address);
// "@name" as shown; the bare name goes into addresses.
std::string twitterHandle();
std::string twitterWebURL();  // the mobile page of the handle
std::string facebookPageName();
std::string facebookPageID();
std::string facebookWebURL();  // the mobile page of the page name

// The store's product number: decimal digits, else none.
std::optional<uint64_t> appStoreID();
std::string storeLookupURL();
std::string storeProductURL();
std::string storeImageURL();
std::string storeReviewURL();
// The store's page of the application's reviews.
std::string reviewPageAddress(uint64_t appStoreID);

std::string newsletterURL();
std::string newsletterListID();
std::string newsletterAPIKey();
std::string newsletterPassword();

}  // namespace AboutSettings

// NewsletterSignUp: one subscriber sign-up at the mailing list's service: a JSON POST of the
// address exactly as typed, with basic authentication of the list's key and password (both
// settings). Its answer goes to the application's progress overlay, so the request outlives the
// screen that started it. Nothing here logs the credentials.
#pragma once

#include <functional>
#include <string>

class HUDManager;

namespace NewsletterSignUp {

inline constexpr const char* kSigningUp = "Signing up...";
inline constexpr const char* kThankYou = "Thank You!";
inline constexpr const char* kFailed = "EPIC FAIL";
inline constexpr const char* kTryAgain = "Please try again";
inline constexpr double kResultDelay = 2.0;

// "api/v3/subscribers/<list id>.json", relative to the service's address.
std::string subscriberPath();

// Whether the mailing list's address and credentials are set: without them nothing is posted.
bool isSetUp();
// What the newsletter row says when it is not.
std::string notSetUpMessage();

// Posts the sign-up for `email`; `finished` runs on the main queue with the outcome: any
// answer in the success range counts as signed up, anything else as failed.
void post(const std::string& email, std::function<void(bool signedUp)> finished);

// The overlay's end of a sign-up: "Thank You!", or "EPIC FAIL" with "Please try again", shown
// for two seconds on the application's current overlay.
void showOutcome(bool signedUp);

}  // namespace NewsletterSignUp

/*
 * Signs one email address up to the mailing list and shows how it went. post() checks the settings
 * through isSetUp(), builds a client for the service's base address and sends the address as JSON
 * to subscriberPath(). The result reaches the caller through its finished callback, and
 * showOutcome() can then turn it into text on the application's overlay. No state is kept between
 * calls: settings and overlay are looked up anew each time.
 */
#include "screens/settings/NewsletterSignUp.h"

#include <memory>

#include "app/shell/HUDManager.h"
#include "app/shell/VorlinAppDelegate.h"
#include "capture/ServiceBaseURL.h"
#include "capture/http/NKHTTPClient.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "screens/settings/AboutSettings.h"
#include "screens/settings/NotSetUp.h"

namespace NewsletterSignUp {

// The list id is percent-encoded so that a "/" or "?" inside it stays part of one path segment.
std::string subscriberPath() {
    // Relative: the service's address may sit under a path of its host.
    return "api/v3/subscribers/" +
           pf::percentEncode(AboutSettings::newsletterListID(), pf::kURLUnreservedOnly) + ".json";
}

// Needs a non-empty key and an address that parses; either one missing stops post() before any
// request is made.
bool isSetUp() {
    // The mailing list's credentials are settings with no built-in value.
    return !AboutSettings::newsletterAPIKey().empty() &&
           pf::URL::parse(AboutSettings::newsletterURL()).has_value();
}

std::string notSetUpMessage() {
    return NotSetUp::message(
        "The newsletter sign-up is not set up.",
        {AboutSettings::kNewsletterAPIKeyKey, AboutSettings::kNewsletterPasswordKey});
}

void post(const std::string& email, std::function<void(bool signedUp)> finished) {
    std::optional<pf::URL> base = serviceBaseURL(AboutSettings::newsletterURL());
    if (!isSetUp()) {
        pf::log("Newsletter: no mailing-list credentials are set");
        // Clearing the base sends missing credentials down the same failure path as an unusable
        // address.
        base.reset();
    }
    if (!base) {
        // Queued rather than called directly, so the callback never runs before post() has
        // returned and callers needn't handle a failure in the middle of their own call.
        pf::DispatchQueue::main()->async([finished] { finished(false); });
        return;
    }
    auto client = std::make_shared<NKHTTPClient>(*base);
    client->setParameterEncoding(NKParameterEncodingJSON);
    client->setDefaultHeader("Accept", "application/json");
    client->setAuthorizationHeaderWithUsername(AboutSettings::newsletterAPIKey(),
                                               AboutSettings::newsletterPassword());
    // The blocks keep the client until the request ends; the screen does not.
    client->postPath(
        subscriberPath(), pf::Value(pf::Value::Dictionary{{"EmailAddress", pf::Value(email)}}),
        [client, finished](NKHTTPRequestOperation&, const pf::Value&) { finished(true); },
        [client, finished](NKHTTPRequestOperation&, const pf::Error&) { finished(false); });
}

// The overlay is fetched now, not when the request began, so it can be shown after the starting
// screen is gone. With no shell or no overlay the outcome is dropped.
void showOutcome(bool signedUp) {
    VorlinAppDelegate* shell = VorlinAppDelegate::shared();
    std::shared_ptr<HUDManager> hud = shell ? shell->hudManager() : nullptr;
    if (!hud) {
        return;
    }
    if (signedUp) {
        hud->setTitle(std::string(kThankYou), std::string());
    } else {
        hud->setTitle(std::string(kFailed), std::string(kTryAgain));
    }
    hud->hideHudAfterDelay(kResultDelay);
}

}  // namespace NewsletterSignUp

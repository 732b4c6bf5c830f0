// Choosing an authentication method by host, and what every method shares.
#include "dropbox/Classes/OAuthKit/OAuthKitAuthenticationMethod.h"

#include <mutex>

#include "dropbox/Classes/OAuthKit/OAuthKitAuthenticationMethodOAuth.h"
#include "dropbox/Classes/OAuthKit/OAuthKitAutoConfig.h"
#include "dropbox/Classes/OAuthKit/OAuthKitURLAdditions.h"
#include "platform/dispatch/Fatal.h"

namespace {

// Chooses how an API gets its tokens by matching the URL's host against the auto-configuration,
// and runs the repeating refresh that methods share. initWithAPI takes the first matching entry
// and its first preferred name, and makeMethod builds the object from that name's settings. The
// configuration is a process-wide override if one is set, else the built-in resource; the mutex
// guards the override.
std::mutex configurationMutex;
// nullopt means the built-in resource applies; an empty dictionary is an override that matches no
// host.
std::optional<pf::Value::Dictionary> configurationOverride;

// The class a preference names; the OAuth method for an unknown name.
std::shared_ptr<OAuthKitAuthenticationMethod> makeMethod(std::string_view name, OAuthKitAPI* api,
                                                         const pf::URL& url,
                                                         const pf::Value& configuration) {
    if (name == "OAuthKitAuthenticationMethod") {
        return std::make_shared<OAuthKitAuthenticationMethod>(api);
    }
    return OAuthKitAuthenticationMethodOAuth::initWithAPI(api, url, configuration);
}

}  // namespace

pf::Value::Dictionary OAuthKitAuthenticationMethod::autoConfiguration() {
    {
        std::lock_guard lock(configurationMutex);
        if (configurationOverride) {
            return *configurationOverride;
        }
    }
    return OAuthKitAutoConfigResource();
}

std::optional<pf::Value::Dictionary> OAuthKitAuthenticationMethod::setAutoConfiguration(
    std::optional<pf::Value::Dictionary> configuration) {
    std::lock_guard lock(configurationMutex);
    // The swap leaves the former override in the parameter, which is then returned.
    std::swap(configuration, configurationOverride);
    return configuration;
}

std::shared_ptr<OAuthKitAuthenticationMethod> OAuthKitAuthenticationMethod::initWithAPI(
    OAuthKitAPI* api, const pf::URL& url) {
    // The loop walks its own copy, so entries stay valid when another thread replaces the override
    // meanwhile.
    for (const auto& [host, entry] : autoConfiguration()) {
        if (!domainMatches(url, host) || !entry.dictionary()) {
            continue;
        }
        const pf::Value::Dictionary& settings = *entry.dictionary();
        auto preferred = settings.find(kOAuthKitAuthenticationPreferredMethods);
        const pf::Value::Array* names =
            preferred == settings.end() ? nullptr : preferred->second.array();
        // Without a usable preference the host's entry itself serves as the settings, so it can
        // hold the token URLs directly.
        if (!names || names->empty() || !names->front().string()) {
            return makeMethod("", api, url, entry);
        }
        const std::string& name = *names->front().string();
        auto configuration = settings.find(name);
        return makeMethod(name, api, url,
                          configuration == settings.end() ? pf::Value() : configuration->second);
    }
    // An unmatched host gets empty settings, which the OAuth constructor refuses by stopping the
    // process.
    return makeMethod("", api, url, pf::Value());
}

OAuthKitAuthenticationMethod::~OAuthKitAuthenticationMethod() {
    if (refreshTimer_) {
        refreshTimer_->invalidate();
    }
}

void OAuthKitAuthenticationMethod::authenticate() {
    pf::dispatchFatal(
        "Not Implemented: All subclasses of OAuthKitAuthenticationMethod are required to "
        "implement -authenticate");
}

void OAuthKitAuthenticationMethod::startRefreshTimer(double interval) {
    // A running timer keeps its interval: with one at 3600 seconds, a call with 1800 changes
    // nothing.
    if (refreshTimer_ && refreshTimer_->isValid()) {
        return;
    }
    // The timer dies with this method (its destructor invalidates it), so `this` outlives
    // every firing.
    refreshTimer_ =
        pf::RunLoop::main()->scheduleTimer(interval, true, [this] { refreshAccessToken(); });
}

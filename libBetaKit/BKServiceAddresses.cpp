// The beta-testing service's addresses and the kit's cache folder.
#include "libBetaKit/BKServiceAddresses.h"

#include <sys/stat.h>

#include <mutex>

#include "platform/foundation/Container.h"
#include "platform/net/LoopbackHost.h"

namespace {

// Keeps the service settings and the team token's hash in function-local statics behind one mutex,
// and derives the addresses from them at each call, so a change shows in the next address built.
// The mutex is not recursive: code that holds it must not call a method that locks. relative()
// therefore goes through baseURL(), and cachePath() through settings(), without holding it.
std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference, so the caller must hold settingsMutex() for as long as it uses it.
BKServiceSettings& storedSettings() {
    static BKServiceSettings settings;
    return settings;
}

std::string& storedTokenHash() {
    static std::string hash;
    return hash;
}

// An address that does not parse becomes an empty URL instead of an error.
pf::URL relative(const char* path) {
    return pf::URL::parse(BKServiceAddresses::baseURL() + path).value_or(pf::URL());
}

}  // namespace

bool BKServiceAddresses::isLoopbackHost(const std::string& host) {
    return pf::isLoopbackHost(host);
}

BKServiceSettings BKServiceAddresses::settings() {
    std::lock_guard guard(settingsMutex());
    return storedSettings();
}

bool BKServiceAddresses::setSettings(BKServiceSettings settings, pf::Error* error) {
    // An empty base URL skips the check: baseURL() then builds the team's host from the hash and
    // domain.
    if (!settings.baseURL.empty()) {
        std::optional<pf::URL> url = pf::URL::parse(settings.baseURL);
        bool secure = url && url->scheme() == "https" && !url->host().empty();
        bool loopback = url && url->scheme() == "http" && isLoopbackHost(url->host());
        // Checked before the lock is taken, so refused settings leave the stored ones as they
        // were.
        if (!secure && !loopback) {
            if (error) {
                *error = pf::Error("BetaKit", 1, "The service address must use https.",
                                   settings.baseURL);
            }
            return false;
        }
        // relative() joins by plain concatenation: without the slash a path would run into the
        // host or port.
        if (settings.baseURL.back() != '/') {
            settings.baseURL += '/';
        }
    }
    std::lock_guard guard(settingsMutex());
    storedSettings() = std::move(settings);
    return true;
}

void BKServiceAddresses::setTeamTokenSHA1(std::string sha1) {
    std::lock_guard guard(settingsMutex());
    storedTokenHash() = std::move(sha1);
}

std::string BKServiceAddresses::teamTokenSHA1() {
    std::lock_guard guard(settingsMutex());
    return storedTokenHash();
}

std::string BKServiceAddresses::baseURL() {
    std::lock_guard guard(settingsMutex());
    if (!storedSettings().baseURL.empty()) {
        return storedSettings().baseURL;
    }
    return "https://" + storedTokenHash() + "." + storedSettings().domain + "/";
}

pf::URL BKServiceAddresses::tokenURL() {
    return relative("flightdeck/1.0/tokens.json");
}

pf::URL BKServiceAddresses::postURL() {
    return relative("flightdeck/1.0/sessions.json");
}

pf::URL BKServiceAddresses::answersURL() {
    return relative("flightdeck/1.0/answers.json");
}

std::string BKServiceAddresses::webManifestPath() {
    return baseURL() + "flightdeck/1.0/manifest/";
}

std::string BKServiceAddresses::cachePath() {
    // mkdir makes one level only, so the caches folder has to come before the kit's.
    std::string caches = pf::Container::current()->cachesPath();
    ::mkdir(caches.c_str(), 0755);
    std::string folder = caches + "/" + settings().cacheFolderName;
    if (::mkdir(folder.c_str(), 0700) != 0) {
        ::chmod(folder.c_str(), 0700);  // a folder made by an older build may be wider
    }
    return folder;
}

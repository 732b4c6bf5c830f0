// The crash kit facade: start-up, the processing pass, the endpoint and debug mode.
#include "kits/crash/CrashKit.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>

#include "kits/crash/CRKLog.h"
#include "kits/crash/CRKRequestHeaders.h"
#include "kits/crash/CrashAsyncFile.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace crashkit {
namespace {

// Starts the crash reporter and schedules the pass over its reports, all through one shared
// instance. startWithAPIKey stores the key, installs the detector on the main thread and waits for
// that, then sets a timer whose block starts a detached processing thread. Host facts come from a
// bundle that has its own mutex, while the key, the hook and the creation of the reporter are
// guarded by the instance's mutex. Endpoint selection is separate: it tries the configured sources
// in order and takes the first that passes the scheme and host check.
constexpr const char* kEndpointKey = "CrashKitAPIEndpoint";
constexpr const char* kDefaultEndpointSetting = "CrashKitDefaultAPIEndpoint";
constexpr const char* kDefaultEndpoint = "https://settings.crashkit.io";

std::mutex gBundleMutex;
CrashKitBundle gBundle;

// Runs `block` on the main queue and waits for it (at once when already there).
void onMainAndWait(const std::function<void()>& block) {
    // Waiting on the main queue from the main thread would block the very thread that has to run
    // the block.
    if (pf::isMainThread()) {
        block();
    } else {
        pf::DispatchQueue::main()->sync(block);
    }
}

}  // namespace

CrashKit& CrashKit::sharedInstance() {
    // Never destroyed: detached pass and sampling threads may still use it while the
    // process exits.
    static CrashKit* instance = new CrashKit();
    return *instance;
}

// Call this before the kit starts: the reporter is given its bundle versions once, when first
// created, and a later bundle does not change them.
void CrashKit::setMainBundle(CrashKitBundle bundle) {
    std::lock_guard lock(gBundleMutex);
    gBundle = std::move(bundle);
}

// Answers an empty string when nothing is stored, which startWithAPIKey takes as a reason to stay
// off.
std::string CrashKit::configuredAPIKey() {
    return pf::UserDefaults::standard()->stringForKey(kAPIKeySetting).value_or("");
}

void CrashKit::startWithAPIKey(const std::string& apiKey, CrashKitDelegate* delegate,
                               double delay) {
    if (apiKey.empty()) {
        pf::log("[CrashKit] No API key is configured; the crash reporter stays off.");
        return;
    }
    CrashKit& kit = sharedInstance();
    // Returns only after the attempt to install the detector has finished, so the processing pass
    // is always scheduled after it.
    kit.initializeWithAPIKey(apiKey);
    kit.processCrashesAfterDelay(delay);
    if (delegate != nullptr)
        kit.setDelegate(delegate);
}

void CrashKit::initializeWithAPIKey(const std::string& apiKey) {
    {
        // The lock ends before the wait below, because startCrashDetector takes the same mutex
        // through reporter(); holding it while waiting for the main thread would deadlock.
        std::lock_guard lock(mutex_);
        apiKey_ = apiKey;
    }
    onMainAndWait([this] { startCrashDetector(); });
}

void CrashKit::startCrashDetector() {
    // Makes repeated starts harmless. The flag is set only on success, so a failed start can be
    // tried again by another call.
    if (installed_)
        return;
    crkDebugLog("[CrashKit] Welcome to CrashKit %s", kVersion);
    crkDebugLog("[CrashKit] Starting crash detector...");
    pf::Error error;
    if (reporter().enableCrashReporterEnableReraise(true, apiKey_, &error)) {
        installed_ = true;
        crkDebugLog("[CrashKit] Successfully started crash detector.");
    } else {
        crkDebugLog("[CrashKit] Warning: Could not enable crash reporter: %s",
                    error.localizedDescription.c_str());
    }
}

// The main queue serves only as the timer; the pass itself runs on its own thread and does not
// hold up the main one.
void CrashKit::processCrashesAfterDelay(double delay) {
    crkDebugLog("[CrashKit] Starting report processing in %f second(s)...", delay);
    // The shared kit is never destroyed: the timer may hold it.
    pf::DispatchQueue::main()->after(delay, [this] {
        crkDebugLog("[CrashKit] Spawning thread to handle report processing...");
        // Unjoined: serves the never-destroyed shared kit and ends with its pass.
        pf::Thread::detach("CrashKit processing", [this] { processCrashes(); });
    });
}

void CrashKit::setProcessingHook(std::function<void(CrashKit&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

// Creates the reporter on first use, under the lock so that two threads cannot both build one. The
// bundle mutex is taken while this one is held, so code holding the bundle mutex must not call in
// here.
CRKCrashReporter& CrashKit::reporter() {
    std::lock_guard lock(mutex_);
    if (!reporter_) {
        auto info = [this](const char* key) { return hostInfoPlistValueForKey(key).value_or(""); };
        reporter_ = std::make_unique<CRKCrashReporter>(CRKBundleFacts{
            bundleIdentifier(), info("CFBundleVersion"), info("CFBundleShortVersionString")});
    }
    return *reporter_;
}

// Accepts https to any non-empty host, and plain http only to this machine.
bool CrashKit::isAcceptableEndpoint(const std::string& url) {
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return false;
    std::string scheme = url.substr(0, schemeEnd);
    std::string rest = url.substr(schemeEnd + 3);
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    // Drops user information, so that a "localhost" placed before the at sign is not mistaken for
    // the host.
    if (auto at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    if (authority.empty())
        return false;
    if (scheme == "https")
        return true;
    if (scheme != "http")
        return false;
    // An IPv6 host contains colons itself, so it is cut after its bracket: "[::1]:8080" gives
    // "[::1]". Other hosts end at the port's colon.
    std::string host = authority.front() == '[' ? authority.substr(0, authority.find(']') + 1)
                                                : authority.substr(0, authority.find(':'));
    in_addr v4{};
    // The whole 127 block counts as loopback. The text must parse as a complete IPv4 address, so a
    // domain name that merely begins with 127 does not match.
    bool loopbackV4 =
        ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
    return host == "localhost" || host == "[::1]" || loopbackV4;
}

std::optional<std::string> CrashKit::APIEndpoint() {
    std::vector<std::string> candidates;
    if (auto fromInfo = sharedInstance().hostInfoPlistValueForKey(kEndpointKey))
        candidates.push_back(*fromInfo);
    if (const char* fromEnvironment = std::getenv(kEndpointKey))
        candidates.push_back(fromEnvironment);
    // The built-in endpoint stands in only when no default is stored; a stored one that is refused
    // leads to no endpoint at all.
    candidates.push_back(pf::UserDefaults::standard()
                             ->stringForKey(kDefaultEndpointSetting)
                             .value_or(kDefaultEndpoint));
    for (const auto& candidate : candidates) {
        if (isAcceptableEndpoint(candidate))
            return candidate;
        crkDebugLog("[CrashKit] Ignoring endpoint %s: https only, plain http only to this machine",
                    candidate.c_str());
    }
    return std::nullopt;
}

std::optional<std::string> CrashKit::hostInfoPlistValueForKey(const std::string& key) const {
    std::lock_guard lock(gBundleMutex);
    auto it = gBundle.info.find(key);
    // A value that is present but not a string is treated like a missing key.
    if (it == gBundle.info.end() || it->second.string() == nullptr)
        return std::nullopt;
    return *it->second.string();
}

bool CrashKit::debugMode() {
    return clscrash_debug_logging();
}

void CrashKit::setDebugMode(bool on) {
    // This is the same switch that turns on the crash-time log lines, so both follow one setting.
    clscrash_set_debug_logging(on);
}

}  // namespace crashkit

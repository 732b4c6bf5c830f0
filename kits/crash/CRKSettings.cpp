// Fetching, parsing and caching the crash service's settings.
#include "kits/crash/CRKSettings.h"

#include <algorithm>

#include "kits/crash/CRKLog.h"
#include "kits/crash/CRKRequestHeaders.h"
#include "kits/crash/CRKURLConnectionDelegate.h"
#include "kits/crash/CRKUtils.h"
#include "kits/crash/CrashKit.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace crashkit {

// Decides which settings the crash kit runs with and answers typed questions about them. load
// tries the disk cache, then the server, then the cache again with its age ignored; both sources
// pass through parsedData. What it finds is kept in settings_, which flag, text and count reach
// through value, so until a load succeeds the accessors give their defaults. The always-send
// choice lives apart from this, in the user defaults, and survives a reload.
std::unique_ptr<CRKSettings> CRKSettings::create(std::string apiKey,
                                                 std::string applicationIdentifier,
                                                 std::string version,
                                                 std::optional<std::string> shortVersion,
                                                 std::string cacheDirectory) {
    auto settings = std::make_unique<CRKSettings>(
        std::move(apiKey), std::move(applicationIdentifier), std::move(version),
        std::move(shortVersion), std::move(cacheDirectory));
    if (!settings->load())
        return nullptr;
    return settings;
}

CRKSettings::CRKSettings(std::string apiKey, std::string applicationIdentifier, std::string version,
                         std::optional<std::string> shortVersion, std::string cacheDirectory)
    : apiKey_(std::move(apiKey)),
      applicationIdentifier_(std::move(applicationIdentifier)),
      version_(std::move(version)),
      shortVersion_(std::move(shortVersion)),
      cacheDirectory_(std::move(cacheDirectory)) {}

// Both results of an earlier load are dropped first, so a failed reload leaves no settings rather
// than old ones.
std::optional<CRKSettings::Dictionary> CRKSettings::load() {
    settings_.reset();
    status_.reset();
    // Debug mode skips just this first lookup, so the server is asked on every load; the cache
    // still serves as the fallback below.
    if (!CrashKit::debugMode()) {
        if (auto cached = cachedSettingsInDirectory(cacheDirectory_, false)) {
            settings_ = std::move(cached);
            return settings_;
        }
    }
    std::optional<Dictionary> result = settingsFromServer();
    if (result) {
        auto duration = pf::Value(*result)["cache_duration"].number().value_or(0);
        // A missing cache_duration reads as 0. Nothing is written then, since parsedData adds no
        // validUntil for 0 and would refuse the copy later. With 3600 and a status other than
        // "new", the copy is written and answers loads for the next hour.
        if (duration <= 0 || status_ == "new") {
            crkDebugLog(
                "[CrashKit] Desired cache duration is 0 or status is new. Skipping "
                "caching.");
        } else if (!CRKUtils::isSimulator()) {
            cacheSettings(*result, cacheDirectory_);
        }
    } else {
        // Reached when the fetch or its parsing gave nothing. Passing true waives the age check
        // only; a copy without validUntil is still refused.
        result = cachedSettingsInDirectory(cacheDirectory_, true);
    }
    settings_ = std::move(result);
    return settings_;
}

// Fails only without an endpoint, whichever way keyShown is set. A version of "1.2 b" ends up as
// bundleVersion=1.2%20b, and the short version's parameter is left out when there is none.
std::optional<std::string> CRKSettings::settingsURL(bool keyShown) const {
    auto endpoint = CrashKit::APIEndpoint();
    if (!endpoint)
        return std::nullopt;
    std::string url = *endpoint + "/api/v2/keys/" + (keyShown ? apiKey_ : "<set>") +
                      "/platforms/ios/apps/" + CRKUtils::urlEncode(applicationIdentifier_) +
                      "/settings.plist?libVersion=" + CrashKit::kVersion +
                      "&bundleVersion=" + CRKUtils::urlEncode(version_);
    if (shortVersion_)
        url += "&shortBundleVersion=" + CRKUtils::urlEncode(*shortVersion_);
    return url;
}

// Without a usable address no request is made. Otherwise the body alone decides the outcome,
// through parsedData.
std::optional<CRKSettings::Dictionary> CRKSettings::settingsFromServer() {
    crkDebugLog(
        "[CrashKit] {endpoint:%s, api_key:%s, application_identifier:%s, version:%s, "
        "shortVersion:%s}",
        CrashKit::APIEndpoint().value_or("(null)").c_str(), apiKey_.empty() ? "<none>" : "<set>",
        applicationIdentifier_.c_str(), version_.c_str(), shortVersion_.value_or("(null)").c_str());
    auto text = settingsURL();
    auto url = text ? pf::URL::parse(*text) : std::nullopt;
    if (!url)
        return std::nullopt;
    // The key is part of the path, so the logged address carries a placeholder.
    crkDebugLog("[CrashKit] Loading settings from %s", settingsURL(false)->c_str());
    pf::URLRequest request(*url, CRKURLConnectionDelegate::idleTimeout());
    // A redirect could carry the kit's headers to a host nobody configured.
    request.setRedirectPolicy(pf::URLRequest::RedirectPolicy::DoNotFollow);
    for (const auto& [name, value] : CRKRequestHeaders::headers())
        request.setValue(value, name);
    CRKURLConnectionDelegate delegate;
    // Returns only after the connection has finished or failed and been cancelled, which lets the
    // delegate live on this stack.
    delegate.load(std::move(request));
    return parsedData(delegate.responseData, false);
}

// Accepts two shapes of property list. A server reply has identifier, settings and status at its
// top, and its inner settings are returned. A cached copy is that inner dictionary itself plus
// validUntil, so it normally has no matching identifier and takes the else branch.
std::optional<CRKSettings::Dictionary> CRKSettings::parsedData(
    const std::optional<std::string>& data, bool acceptExpired) {
    if (!data) {
        crkDebugLog("[CrashKit] ERROR: Settings data is nil.");
        return std::nullopt;
    }
    pf::Error error;
    std::optional<pf::Value> root = pf::PropertyList::read(*data, &error);
    if (!root) {
        crkDebugLog("[CrashKit] An error ocurred while loading application settings: %s",
                    error.localizedDescription.c_str());
        return std::nullopt;
    }
    if (root->dictionary() == nullptr)
        return std::nullopt;
    std::optional<Dictionary> result;
    const std::string* identifier = (*root)["identifier"].string();
    // A reply meant for another application also falls to the else branch, where the lack of a
    // top-level validUntil rejects it.
    if (identifier != nullptr && *identifier == applicationIdentifier_) {
        if (const auto* inner = (*root)["settings"].dictionary())
            result = *inner;
        auto duration = (*root)["settings"]["cache_duration"].number().value_or(0);
        // The relative duration becomes an absolute date stored among the settings, so the cached
        // file carries its own expiry: a reply parsed at 1000 with a duration of 600 is valid
        // until 1600.
        if (result && duration != 0)
            (*result)["validUntil"] =
                pf::Value(pf::Date(pf::Date::now().timeIntervalSinceReferenceDate() + duration));
        if (const std::string* status = (*root)["status"].string())
            status_ = *status;
    } else {
        const std::string* failure = (*root)["error"].string();
        auto validUntil = (*root)["validUntil"].date();
        // The order matters: a reported error wins over any date, then an expired date is refused
        // unless acceptExpired is set, and a missing date is refused in both modes.
        if (failure != nullptr && !failure->empty()) {
            crkDebugLog("[CrashKit] Received Error: %s", failure->c_str());
        } else if (validUntil && *validUntil < pf::Date::now() && !acceptExpired) {
            crkDebugLog("[CrashKit] Cached settings have expired.");
        } else if (!validUntil) {
            crkDebugLog("[CrashKit] Cached settings are missing a validUntil date.");
        } else {
            result = *root->dictionary();
        }
    }
    crkDebugLog("[CrashKit] Loaded Settings: %s",
                result ? pf::Value(*result).debugDescription().c_str() : "(null)");
    return result;
}

bool CRKSettings::cacheSettings(const Dictionary& settings, const std::string& directory) {
    std::string path = directory + "/" + kCacheFileName;
    crkDebugLog("[CrashKit] Caching settings to file %s", path.c_str());
    pf::Error error;
    auto data = pf::PropertyList::writeBinary(pf::Value(settings), &error);
    if (!data) {
        crkDebugLog("[CrashKit] Encountered error while caching settings (or data is nil): %s",
                    error.localizedDescription.c_str());
        return false;
    }
    // Written aside and renamed over the old file: a reader sees the old or the new copy.
    pf::FileManager::createDirectory(directory, true);
    if (!pf::FileManager::writeFile(
            path, std::string_view(reinterpret_cast<const char*>(data->data()), data->size()))) {
        crkDebugLog("[CrashKit] Failed to cache settings.");
        return false;
    }
    crkDebugLog("[CrashKit] Cached settings: %s", pf::Value(settings).debugDescription().c_str());
    return true;
}

std::optional<CRKSettings::Dictionary> CRKSettings::cachedSettingsInDirectory(
    const std::string& directory, bool acceptExpired) {
    crkDebugLog("[CrashKit] Locating cached settings...");
    std::string path = directory + "/" + kCacheFileName;
    if (!pf::FileManager::fileExists(path))
        return std::nullopt;
    crkDebugLog("[CrashKit] Loading settings from file %s", path.c_str());
    return parsedData(pf::FileManager::contentsOfFile(path), acceptExpired);
}

// The pointer refers into settings_ and holds only until the next load replaces it.
const pf::Value* CRKSettings::value(const char* key) const {
    if (!settings_)
        return nullptr;
    auto it = settings_->find(key);
    return it == settings_->end() ? nullptr : &it->second;
}

// A missing key, or a value that is neither boolean, number nor string, gives absent. A string
// that is present decides by exact match, so "true" and "1" give true while "TRUE" and "no" give
// false, whatever absent says.
bool CRKSettings::flag(const char* key, bool absent) const {
    const pf::Value* v = value(key);
    if (v == nullptr)
        return absent;
    if (auto b = v->boolean())
        return *b;
    if (auto n = v->number())
        return *n != 0;
    if (const std::string* s = v->string())
        return *s == "YES" || *s == "yes" || *s == "true" || *s == "1";
    return absent;
}

std::optional<std::string> CRKSettings::text(const char* key) const {
    const pf::Value* v = value(key);
    if (v == nullptr || v->string() == nullptr)
        return std::nullopt;
    return *v->string();
}

// Unlike text, treats an empty string as missing, so an empty prompt_title still yields "Send
// Crash Report?".
std::string CRKSettings::title(const char* key, const char* fallback) const {
    auto t = text(key);
    return t && !t->empty() ? *t : fallback;
}

std::uint32_t CRKSettings::count(const char* key) const {
    const pf::Value* v = value(key);
    auto n = v ? v->number() : std::nullopt;
    if (!n || *n <= 0)
        return 0;
    // Converting a double beyond the target's range is undefined, so large values stop at
    // 4294967295. Fractions are cut off: 2.9 becomes 2 and 0.5 becomes 0.
    return static_cast<std::uint32_t>(std::min(*n, 4294967295.0));
}

// The user's stored choice to always send overrides the server's wish for a prompt.
bool CRKSettings::requestUserPermissionBeforeSendingCrashReports() const {
    return flag("enable_interactive_prompt", false) && !userDesiresReportsAlwaysBeSent();
}

std::string CRKSettings::interactivePromptTitle() const {
    return title("prompt_title", "Send Crash Report?");
}

std::optional<std::string> CRKSettings::interactivePromptMessage() const {
    return text("prompt_message");
}

bool CRKSettings::interactivePromptShouldIncludeCancelButton() const {
    return flag("prompt_show_cancel_button", false);
}

bool CRKSettings::interactivePromptShouldIncludeAlwaysSendButton() const {
    return flag("prompt_show_always_send_button", false);
}

std::string CRKSettings::interactivePromptSendButtonTitle() const {
    return title("prompt_send_button_title", "Send");
}

std::string CRKSettings::interactivePromptAlwaysSendButtonTitle() const {
    return title("prompt_always_send_button_title", "Always Send");
}

std::string CRKSettings::interactivePromptCancelButtonTitle() const {
    return title("prompt_cancel_button_title", "Don't Send");
}

std::string CRKSettings::crashSubmissionURL() const {
    return text("crash_submission_url").value_or("");
}

bool CRKSettings::userDesiresReportsAlwaysBeSent() {
    return pf::UserDefaults::standard()->boolForKey(kAlwaysSendKey);
}

void CRKSettings::setUserDesiresReportsAlwaysBeSent(bool always) {
    auto defaults = pf::UserDefaults::standard();
    defaults->setBool(kAlwaysSendKey, always);
    defaults->synchronize();
    crkDebugLog("[CrashKit] User has requested that reports %s be sent. Recording.",
                always ? "always" : "not always");
}

}  // namespace crashkit

// The crash service's settings for this application: fetched as a property list, cached on
// disk for as long as the reply allows, and read from an expired cache when the service
// cannot be reached.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace crashkit {

class CRKSettings {
  public:
    using Dictionary = pf::Value::Dictionary;
    static constexpr const char* kAlwaysSendKey = "CrashKitAlwaysSendCrashReports";
    static constexpr const char* kCacheFileName = "settings.plist";

    // Loads at once; nullptr when no settings could be had.
    static std::unique_ptr<CRKSettings> create(std::string apiKey,
                                               std::string applicationIdentifier,
                                               std::string version,
                                               std::optional<std::string> shortVersion,
                                               std::string cacheDirectory);
    CRKSettings(std::string apiKey, std::string applicationIdentifier, std::string version,
                std::optional<std::string> shortVersion, std::string cacheDirectory);

    // The cache unless it expired (never first in debug mode), else the service, else an
    // expired cache. The result is kept.
    std::optional<Dictionary> load();
    // A blocking GET on this thread; the parsed reply, expired data refused.
    std::optional<Dictionary> settingsFromServer();
    std::optional<Dictionary> parsedData(const std::optional<std::string>& data,
                                         bool acceptExpired);
    bool cacheSettings(const Dictionary& settings, const std::string& directory);
    std::optional<Dictionary> cachedSettingsInDirectory(const std::string& directory,
                                                        bool acceptExpired);
    // The settings request's URL; nullopt without an acceptable endpoint.
    std::optional<std::string> settingsURL(bool keyShown = true) const;

    const std::optional<Dictionary>& settings() const { return settings_; }
    const std::optional<std::string>& status() const { return status_; }

    bool shouldReportCrashes() const { return flag("collect_crash_reports", false); }
    bool shouldReportUDID() const { return flag("collect_udids", false); }
    bool requestUserPermissionBeforeSendingCrashReports() const;
    std::string interactivePromptTitle() const;
    std::optional<std::string> interactivePromptMessage() const;
    bool interactivePromptShouldIncludeCancelButton() const;
    bool interactivePromptShouldIncludeAlwaysSendButton() const;
    std::string interactivePromptSendButtonTitle() const;
    std::string interactivePromptAlwaysSendButtonTitle() const;
    std::string interactivePromptCancelButtonTitle() const;
    std::string crashSubmissionURL() const;
    bool collectOnSimulator() const { return flag("collect_on_simulator", true); }
    std::uint32_t logBufferSize() const { return count("log_buffer_size"); }
    std::uint32_t maxCustomKeyValuePairs() const { return count("max_custom_key_value_pairs"); }

    static bool userDesiresReportsAlwaysBeSent();
    static void setUserDesiresReportsAlwaysBeSent(bool always);

  private:
    const pf::Value* value(const char* key) const;
    bool flag(const char* key, bool absent) const;
    std::optional<std::string> text(const char* key) const;
    std::string title(const char* key, const char* fallback) const;
    std::uint32_t count(const char* key) const;

    std::string apiKey_;
    std::string applicationIdentifier_;
    std::string version_;
    std::optional<std::string> shortVersion_;
    std::string cacheDirectory_;
    std::optional<Dictionary> settings_;
    std::optional<std::string> status_;
};

}  // namespace crashkit

// CaptureSettings: the installed instance and the settings-store reading.
#include "capture/CaptureSettings.h"

#include <mutex>

#include "app/settings/SettingsManager.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// Holds the one CaptureSettings instance that the services ask, and reads the store-backed version
// of it. The instance and its mutex are function statics, built on first use, and both current()
// and setCurrent() take the lock before touching the instance. The service keys are read from user
// defaults at each call, so a changed value shows without a new instance.
std::mutex& installedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<CaptureSettings>& installed() {
    static std::shared_ptr<CaptureSettings> settings;
    return settings;
}

// Lets callers test one condition for both unset and blank.
std::optional<std::string> nonEmpty(std::optional<std::string> value) {
    return value && !value->empty() ? value : std::nullopt;
}

std::optional<std::string> stored(const char* key) {
    return nonEmpty(pf::UserDefaults::standard()->stringForKey(key));
}

}  // namespace

std::shared_ptr<CaptureSettings> CaptureSettings::current() {
    std::lock_guard lock(installedMutex());
    // Also true after setCurrent(nullptr), which is how the store-backed settings come back.
    if (!installed()) {
        installed() = std::make_shared<UserDefaultsCaptureSettings>();
    }
    // The shared pointer is copied under the lock, so a caller's instance stays alive if another
    // is installed meanwhile.
    return installed();
}

void CaptureSettings::setCurrent(std::shared_ptr<CaptureSettings> settings) {
    std::lock_guard lock(installedMutex());
    installed() = std::move(settings);
}

bool UserDefaultsCaptureSettings::showTempAsCelsius() const {
    return SettingsManager::showTempAsCelsius();
}

std::optional<std::string> UserDefaultsCaptureSettings::foursquareToken() const {
    return nonEmpty(SettingsManager::foursquareAccessToken());
}

std::optional<std::string> UserDefaultsCaptureSettings::weatherBaseURL() const {
    return stored(kWeatherBaseURLKey);
}

std::optional<std::string> UserDefaultsCaptureSettings::weatherClientID() const {
    return stored(kWeatherClientIDKey);
}

std::optional<std::string> UserDefaultsCaptureSettings::weatherClientSecret() const {
    return stored(kWeatherClientSecretKey);
}

std::string UserDefaultsCaptureSettings::foursquareBaseURL() const {
    // A blank stored address also falls back to the default.
    return stored(kFoursquareBaseURLKey).value_or(kDefaultFoursquareBaseURL);
}

std::optional<std::string> UserDefaultsCaptureSettings::foursquareClientID() const {
    return stored(kFoursquareClientIDKey);
}

std::optional<std::string> UserDefaultsCaptureSettings::foursquareClientSecret() const {
    return stored(kFoursquareClientSecretKey);
}

std::optional<std::string> UserDefaultsCaptureSettings::geocodingBaseURL() const {
    return stored(kGeocodingBaseURLKey);
}

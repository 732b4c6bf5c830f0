// What the location pickers keep in the settings store: the one-time hint and the address of
// the web map search.
#include "app/settings/SettingsManager.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr const char* kSearchMapFirstTimeKey = "searchMapFirstTime";

}  // namespace

std::optional<std::string> SettingsManager::searchMapFirstTime() {
    return pf::UserDefaults::standard()->stringForKey(kSearchMapFirstTimeKey);
}

void SettingsManager::setSearchMapFirstTime(const std::string& value) {
    pf::UserDefaults::standard()->setObject(kSearchMapFirstTimeKey, pf::Value(value));
}

// No default: no public map site is known here whose terms cover being opened this way by an
// application, so the user names one.
std::string SettingsManager::webMapSearchAddress() {
    return pf::UserDefaults::standard()->stringForKey(kWebMapSearchAddressKey).value_or("");
}

void SettingsManager::setWebMapSearchAddress(const std::string& address) {
    pf::UserDefaults::standard()->setObject(kWebMapSearchAddressKey, pf::Value(address));
}

// The map's tile source, kept in the settings store and handed to every map view.
#include "app/settings/SettingsManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/map/MapSettings.h"

namespace {

constexpr const char* kTileTemplateKey = "VLMapTileTemplate";
constexpr const char* kTileAttributionKey = "VLMapTileAttribution";

class SettingsMap : public pf::MapSettings {
  public:
    std::string tileURLTemplate() const override { return SettingsManager::mapTileTemplate(); }
    std::string attribution() const override { return SettingsManager::mapTileAttribution(); }
};

}  // namespace

// No default source: no public tile service is known here to allow a personal application's
// use, so nothing is requested until the user names one.
std::string SettingsManager::mapTileTemplate() {
    return pf::UserDefaults::standard()->stringForKey(kTileTemplateKey).value_or("");
}

void SettingsManager::setMapTileTemplate(const std::string& tileTemplate) {
    pf::UserDefaults::standard()->setObject(kTileTemplateKey, pf::Value(tileTemplate));
}

std::string SettingsManager::mapTileAttribution() {
    return pf::UserDefaults::standard()->stringForKey(kTileAttributionKey).value_or("");
}

void SettingsManager::setMapTileAttribution(const std::string& attribution) {
    pf::UserDefaults::standard()->setObject(kTileAttributionKey, pf::Value(attribution));
}

void SettingsManager::installMapSettings() {
    static const SettingsMap settings;
    pf::MapSettings::install(&settings);
}

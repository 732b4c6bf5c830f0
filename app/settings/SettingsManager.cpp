// The settings keys: each getter's default, whether it writes the default back, and which
// setters announce the change.
#include "app/settings/SettingsManager.h"

#include "app/settings/KeychainSetting.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"

namespace {

// Maps named settings to keys of the user-defaults store through a few shared helpers. Getters
// built on readBool or readInteger look for the key first and fall back to a default, which may be
// stored on that first read. Some setters also post a notification, after the write, so that an
// observer reading the setting back gets the new value. The Foursquare token goes to the keychain
// instead; that token and the journal package address are moved from their older places when a
// getter finds them there.
pf::UserDefaults& defaults() {
    return *pf::UserDefaults::standard();
}

bool isPad() {
    return pf::ui::Device::isPad();
}

// A missing key gives `fallback`, stored when `writeBack`.
bool readBool(const char* key, bool fallback, bool writeBack) {
    // The key is looked for first because boolForKey gives false for a missing one, which would
    // hide a default of true.
    if (defaults().contains(key)) {
        return defaults().boolForKey(key);
    }
    // Writing back fixes the default at the first read: changing it in the code later reaches only
    // stores where the setting was neither read nor set.
    if (writeBack) {
        defaults().setBool(key, fallback);
    }
    return fallback;
}

// Unlike readBool, this stores the fallback whenever the key is missing.
int64_t readInteger(const char* key, int64_t fallback) {
    if (defaults().contains(key)) {
        return defaults().integerForKey(key);
    }
    defaults().setInteger(key, fallback);
    return fallback;
}

void post(const char* name) {
    pf::NotificationCenter::defaultCenter().post(name, SettingsManager::classObject());
}

// Notifying is opt-in and covers only the entry notification; the edit view page has its own,
// posted by setCurrentEditView.
void writeBool(const char* key, bool value, bool notify = false) {
    defaults().setBool(key, value);
    if (notify) {
        post(kSettingsDidChangeForEntryNotification);
    }
}

// An absent value is handed to the store as an empty pf::Value, not through removeObject.
void writeString(const char* key, const std::optional<std::string>& value) {
    defaults().setObject(key, value ? pf::Value(*value) : pf::Value());
}

constexpr const char* kFoursquareTokenKey = "VLFoursquareTokenKey";
constexpr const char* kJournalPackageURLKey = "JournalPackageURL";
// Where earlier builds remembered the journal package: the key of the unused package setting.
constexpr const char* kOlderJournalPackageURLKey = "PackageURL";

}  // namespace

// The address of the static is the identity: it is the same for every call in the process, and the
// char's value has no meaning. Observers that filter by sender must pass this same pointer.
const void* SettingsManager::classObject() {
    static const char tag = 0;
    return &tag;
}

// The passcode gate compares this with the seconds since the last exit and asks only when more
// have passed: with 60 stored, 60 seconds away still gets in and 61 does not.
int64_t SettingsManager::getLockTimeout() {
    return defaults().integerForKey("lockTimeout");
}

bool SettingsManager::setLockTimeout(int64_t seconds) {
    defaults().setInteger("lockTimeout", seconds);
    return defaults().synchronize();
}

std::optional<std::string> SettingsManager::cameraPlusEntryId() {
    return defaults().stringForKey("VLCameraPlusEntryId");
}

void SettingsManager::setCameraPlusEntryId(const std::optional<std::string>& entryId) {
    writeString("VLCameraPlusEntryId", entryId);
}

// Stored inverted, so that a missing key means geotagging is on.
bool SettingsManager::shouldAutoGeoTag() {
    // A missing key reads as false and gives true here. After setShouldAutoGeoTag(false) the store
    // holds true, and this returns false.
    return !defaults().boolForKey("VLShouldGeoTag");
}

void SettingsManager::setShouldAutoGeoTag(bool value) {
    writeBool("VLShouldGeoTag", !value);
}

bool SettingsManager::haveAutoSetShowTemp() {
    return defaults().boolForKey("VLHaveAutoSetShowTemp");
}

void SettingsManager::setHaveAutoSetShowTemp(bool value) {
    writeBool("VLHaveAutoSetShowTemp", value);
}

bool SettingsManager::showTempAsCelsius() {
    return defaults().boolForKey("VLShowTempAsCelsius");
}

void SettingsManager::setShowTempAsCelsius(bool value) {
    writeBool("VLShowTempAsCelsius", value, true);
}

bool SettingsManager::shouldRenderAutoBold() {
    return readBool("VLShouldRenderAutoBold", true, true);
}

void SettingsManager::setShouldRenderAutoBold(bool value) {
    writeBool("VLShouldRenderAutoBold", value, true);
}

bool SettingsManager::shouldRenderMarkdown() {
    return readBool("VLShouldRenderMarkdown", true, true);
}

void SettingsManager::setShouldRenderMarkdown(bool value) {
    writeBool("VLShouldRenderMarkdown", value, true);
}

double SettingsManager::fontSize() {
    if (defaults().contains("VLFontSize")) {
        return defaults().doubleForKey("VLFontSize");
    }
    // The size picked for this device is stored, so later reads take the branch above and no
    // longer depend on isPad().
    double size = isPad() ? 17.0 : 16.0;
    defaults().setDouble("VLFontSize", size);
    return size;
}

void SettingsManager::setFontSize(double size) {
    defaults().setDouble("VLFontSize", size);
    post(kSettingsDidChangeForEntryNotification);
}

bool SettingsManager::shouldAutoEmbedMedia() {
    return readBool("VLShouldAutoEmbedMedia", true, true);
}

void SettingsManager::setShouldAutoEmbedMedia(bool value) {
    writeBool("VLShouldAutoEmbedMedia", value, true);
}

bool SettingsManager::shouldAutoLinkTwitter() {
    return readBool("VLShouldAutoLinkTwHandles", true, true);
}

void SettingsManager::setShouldAutoLinkTwitter(bool value) {
    writeBool("VLShouldAutoLinkTwHandles", value, true);
}

// The token lives in the keychain; one left in the settings file by an older store moves.
std::optional<std::string> SettingsManager::foursquareAccessToken() {
    KeychainSetting item(kFoursquareTokenKey);
    if (defaults().contains(kFoursquareTokenKey)) {
        std::optional<std::string> plain = defaults().stringForKey(kFoursquareTokenKey);
        // The plain copy goes only once the keychain has taken the token, or when the stored value
        // is not a string and so holds no token to move.
        if (!plain || item.setString(*plain)) {
            defaults().removeObject(kFoursquareTokenKey);
            defaults().synchronize();
        } else {
            // The keychain refused the token: the plain copy stays in use, and the next read tries
            // the move again.
            return plain;
        }
    }
    return item.string();
}

void SettingsManager::setFoursquareAccessToken(const std::optional<std::string>& token) {
    KeychainSetting item(kFoursquareTokenKey);
    if (token) {
        item.setString(*token);
    } else {
        item.remove();
    }
    // A plain copy left behind would be moved over the new token at the next read, or bring back
    // one just removed.
    if (defaults().contains(kFoursquareTokenKey)) {
        defaults().removeObject(kFoursquareTokenKey);
        defaults().synchronize();
    }
}

std::optional<std::string> SettingsManager::twitterAccountId() {
    return defaults().stringForKey("VLTwitterAccountIdKey");
}

void SettingsManager::setTwitterAccountId(const std::optional<std::string>& accountId) {
    writeString("VLTwitterAccountIdKey", accountId);
}

// This shares its key with the older journal package address. A value set here is therefore taken
// over by journalPackageURL when that setting has no address of its own, and this getter then
// finds nothing.
std::optional<pf::URL> SettingsManager::packageURL() {
    return defaults().urlForKey(kOlderJournalPackageURLKey);
}

void SettingsManager::setPackageURL(const std::optional<pf::URL>& url) {
    if (url) {
        defaults().setURL(kOlderJournalPackageURLKey, *url);
    } else {
        defaults().removeObject(kOlderJournalPackageURLKey);
    }
}

// The current key wins, and the older one is looked at only when it gives no URL. With an address
// under "PackageURL" alone, the first call copies it to "JournalPackageURL", drops the old key and
// returns it; the second call returns at the first test.
std::optional<pf::URL> SettingsManager::journalPackageURL() {
    if (std::optional<pf::URL> url = defaults().urlForKey(kJournalPackageURLKey)) {
        return url;
    }
    std::optional<pf::URL> older = defaults().urlForKey(kOlderJournalPackageURLKey);
    if (older) {
        // The new key is written before the old one is removed, so the address is under at least
        // one of them throughout.
        defaults().setURL(kJournalPackageURLKey, *older);
        defaults().removeObject(kOlderJournalPackageURLKey);
        defaults().synchronize();
    }
    return older;
}

void SettingsManager::setJournalPackageURL(const std::optional<pf::URL>& url) {
    if (url) {
        defaults().setURL(kJournalPackageURLKey, *url);
    } else {
        defaults().removeObject(kJournalPackageURLKey);
    }
}

bool SettingsManager::shouldPlaySoundEffects() {
    return readBool("VLShouldPlaySoundKey", true, true);
}

void SettingsManager::setShouldPlaySoundEffects(bool value) {
    writeBool("VLShouldPlaySoundKey", value);
}

bool SettingsManager::shouldSaveCameraRoll() {
    return readBool("VLShouldSaveCameraRoll", true, true);
}

void SettingsManager::setShouldSaveCameraRoll(bool value) {
    writeBool("VLShouldSaveCameraRoll", value);
}

bool SettingsManager::shouldAllowPhotoEditing() {
    return readBool("VLShouldAllowPhotoEditing", false, true);
}

void SettingsManager::setShouldAllowPhotoEditing(bool value) {
    writeBool("VLShouldAllowPhotoEditing", value);
}

bool SettingsManager::shouldShowCounts() {
    return readBool("VLShowCountsKey", false, true);
}

void SettingsManager::setShouldShowCounts(bool value) {
    writeBool("VLShowCountsKey", value, true);
}

int64_t SettingsManager::currentEditView() {
    // With nothing stored, a pad starts on page 0 and other devices on page 1, and that choice is
    // kept from then on.
    return readInteger("VLEditViewKey", isPad() ? 0 : 1);
}

void SettingsManager::setCurrentEditView(int64_t page) {
    defaults().setInteger("VLEditViewKey", page);
    post(kEntryDidChangeEditViewPageNotification);
}

int64_t SettingsManager::currentDateTimeSelection() {
    return readInteger("VLDateTimeSelectionKey", 0);
}

void SettingsManager::setCurrentDateTimeSelection(int64_t segment) {
    defaults().setInteger("VLDateTimeSelectionKey", segment);
}

bool SettingsManager::shouldUseWebBrowser() {
    return readBool("VLUseWebBrowserKey", true, true);
}

void SettingsManager::setShouldUseWebBrowser(bool value) {
    writeBool("VLUseWebBrowserKey", value);
}

bool SettingsManager::shouldConvertHashtags() {
    // The default is not written back here, nor in the two tag getters below, so the key stays
    // missing until the setter is called and a changed default would still take effect.
    return readBool("VLTagsConvertHashtagsKey", true, false);
}

void SettingsManager::setShouldConvertHashtags(bool value) {
    writeBool("VLTagsConvertHashtagsKey", value);
}

bool SettingsManager::shouldSortTagsAlpha() {
    return readBool("VLTagsShouldSortTagsAlpha", false, false);
}

void SettingsManager::setShouldSortTagsAlpha(bool value) {
    writeBool("VLTagsShouldSortTagsAlpha", value);
}

bool SettingsManager::haveShownTagInstructions() {
    return readBool("VLTagsHaveShownTagInstructions", false, false);
}

void SettingsManager::setHaveShownTagInstructions(bool value) {
    writeBool("VLTagsHaveShownTagInstructions", value);
}

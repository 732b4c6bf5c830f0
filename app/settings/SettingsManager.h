// SettingsManager: the only reader and writer of the user's settings (class methods over the
// standard user-defaults store and the keychain), plus the per-activation passcode gate.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/VorlinLocalNotification.h"
#include "platform/foundation/URL.h"
#include "platform/location/Location.h"

inline constexpr const char* kSettingsDidChangeForEntryNotification =
    "SettingsDidChangeForEntryNotification";
inline constexpr const char* kEntryDidChangeEditViewPageNotification =
    "EntryDidChangeEditViewPageNotification";

class SettingsManager {
  public:
    // The sender of the change notifications (the class itself).
    static const void* classObject();

    // Passcode: kept as a salted slow hash in the keychain, never in the settings file.
    static bool isPasscodeSet();
    // Why a set passcode cannot be checked now (the keychain cannot be read, or holds no hash
    // this version knows); nothing when it can. The lock stays on meanwhile.
    static std::optional<std::string> passcodeCheckProblem();
    static constexpr const char* kPasscodeKeychainUnreadable = "Keychain unreadable: cannot check";
    static constexpr const char* kPasscodeUnknownHash = "Unknown passcode record: cannot check";
    static bool setLockPasscode(const std::string& passcode);  // exactly 4 characters
    static bool clearLockPasscode();
    static int64_t getLockTimeout();
    static bool setLockTimeout(int64_t seconds);
    // Wrong passcodes in a row, kept across restarts so that quitting does not shorten the
    // wait between tries; never below 0.
    static int64_t failedPasscodeAttempts();
    static bool setFailedPasscodeAttempts(int64_t attempts);

    static std::optional<std::string> cameraPlusEntryId();
    static void setCameraPlusEntryId(const std::optional<std::string>& entryId);
    static bool shouldAutoGeoTag();
    static void setShouldAutoGeoTag(bool value);
    static bool haveAutoSetShowTemp();
    static void setHaveAutoSetShowTemp(bool value);
    static bool showTempAsCelsius();
    static void setShowTempAsCelsius(bool value);
    static bool shouldRenderAutoBold();
    static void setShouldRenderAutoBold(bool value);
    static bool shouldRenderMarkdown();
    static void setShouldRenderMarkdown(bool value);
    static double fontSize();
    static void setFontSize(double size);
    static bool shouldAutoEmbedMedia();
    static void setShouldAutoEmbedMedia(bool value);
    static bool shouldAutoLinkTwitter();
    static void setShouldAutoLinkTwitter(bool value);
    static std::string styleSheetKey();
    static void setStyleSheetKey(const std::string& key);
    // Kept in the keychain.
    static std::optional<std::string> foursquareAccessToken();
    static void setFoursquareAccessToken(const std::optional<std::string>& token);
    static std::optional<std::string> twitterAccountId();
    static void setTwitterAccountId(const std::optional<std::string>& accountId);
    static std::string startValue();
    static void setStartValue(const std::string& value);
    static std::optional<pf::URL> packageURL();
    static void setPackageURL(const std::optional<pf::URL>& url);
    // The journal package in use, under "JournalPackageURL". A value that an older build left
    // under "PackageURL" only is read once and moved there.
    static std::optional<pf::URL> journalPackageURL();
    static void setJournalPackageURL(const std::optional<pf::URL>& url);
    static bool shouldPlaySoundEffects();
    static void setShouldPlaySoundEffects(bool value);
    static bool shouldSaveCameraRoll();
    static void setShouldSaveCameraRoll(bool value);
    static bool shouldAllowPhotoEditing();
    static void setShouldAllowPhotoEditing(bool value);
    static bool shouldShowCounts();
    static void setShouldShowCounts(bool value);
    static int64_t currentEditView();
    static void setCurrentEditView(int64_t page);
    static int64_t currentDateTimeSelection();
    static void setCurrentDateTimeSelection(int64_t segment);
    static bool shouldUseWebBrowser();
    static void setShouldUseWebBrowser(bool value);
    static bool shouldConvertHashtags();
    static void setShouldConvertHashtags(bool value);
    static bool shouldSortTagsAlpha();
    static void setShouldSortTagsAlpha(bool value);
    static bool haveShownTagInstructions();
    static void setHaveShownTagInstructions(bool value);

    // Style keys, their fonts and style sheets; nullopt for an unknown key.
    static std::optional<std::string> styleSheetFont();
    static std::optional<std::string> styleSheetFontMap(const std::string& styleKey);
    static std::optional<std::string> styleSheetName();
    // The style keys whose font is installed, in the order of the style screen.
    static std::vector<std::string> getStyleSheetKeys();
    static std::string startValueDisplay();
    static std::string startValueStr(const std::string& value);  // "" when unknown
    static bool isStartPageNeeded();

    // Reminders: the application's scheduled local notifications.
    static std::vector<VorlinLocalNotification> currentLocalNotifications();
    static bool setLocalNotifications(const std::vector<VorlinLocalNotification>& reminders);
    static void cancelLocalNotifications();

    // There is no account store here: the block gets (false, nullopt) on the main queue, as
    // when access is refused. A null block asks nothing.
    using TwitterAccountsBlock =
        std::function<void(bool granted, std::optional<std::vector<std::string>> accounts)>;
    static void getTwitterAccountsWithCompletionBlock(TwitterAccountsBlock block);

    // The position the location service reports on this machine ("VLConfiguredPosition").
    static std::optional<pf::Coordinate> configuredPosition();
    static void setConfiguredPosition(const std::optional<pf::Coordinate>& position);
    // Makes the system location source read configuredPosition().
    static void installLocationSettings();
    // The map's tile URL template ("VLMapTileTemplate", empty by default: no tiles) and the
    // credit drawn with its tiles ("VLMapTileAttribution"); the map itself refuses a template
    // that is not https (or http to this machine).
    static std::string mapTileTemplate();
    static void setMapTileTemplate(const std::string& tileTemplate);
    static std::string mapTileAttribution();
    static void setMapTileAttribution(const std::string& attribution);
    // Makes every map view read the two above.
    static void installMapSettings();
    // The manual location picker's one-time hint: "done" once shown ("searchMapFirstTime"),
    // nullopt before.
    static std::optional<std::string> searchMapFirstTime();
    static void setSearchMapFirstTime(const std::string& value);
    // The web map search that "Show in Maps" opens with the place as its "q" parameter
    // ("VLWebMapSearchAddress"); empty by default, and then the button says it is not set up.
    static constexpr const char* kWebMapSearchAddressKey = "VLWebMapSearchAddress";
    static std::string webMapSearchAddress();
    static void setWebMapSearchAddress(const std::string& address);

    // One instance per activation of the application.
    SettingsManager() = default;
    bool passcodeVerified() const { return passcodeVerified_; }
    bool verifyPasscode(const std::string& passcode);
    bool isPasscodeRequired();
    bool setExitTime();

  private:
    bool passcodeVerified_ = false;
};

// Settings that reach platform services: reminders, Twitter accounts, the configured position.
#include "app/settings/SettingsManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationSettings.h"
#include "platform/location/SystemLocationSource.h"
#include "platform/notifications/LocalNotificationScheduler.h"

namespace {

// Connects the settings class to the notification scheduler, the main queue and the location
// source. Reminders are not kept in the settings store: the scheduler's own list is read and
// replaced directly. The configured position is kept there as a small dictionary, and
// SettingsLocation passes it on to the location source once installLocationSettings has run.
constexpr const char* kPositionKey = "VLConfiguredPosition";

// Holds no copy of the position: each call reads the store, so a changed position needs no new
// install.
class SettingsLocation : public pf::LocationSettings {
  public:
    std::optional<pf::Coordinate> configuredPosition() const override {
        return SettingsManager::configuredPosition();
    }
};

}  // namespace

std::vector<VorlinLocalNotification> SettingsManager::currentLocalNotifications() {
    std::vector<VorlinLocalNotification> reminders;
    for (const pf::LocalNotification& n :
         pf::LocalNotificationScheduler::shared()->scheduledLocalNotifications()) {
        // Only the fire date and the repeat interval are carried over from the scheduled
        // notification.
        reminders.emplace_back(n.fireDate, n.repeatInterval);
    }
    return reminders;
}

bool SettingsManager::setLocalNotifications(const std::vector<VorlinLocalNotification>& reminders) {
    auto scheduler = pf::LocalNotificationScheduler::shared();
    // The old set is cancelled first so that the new list replaces it instead of adding to it.
    // False from the loop below can therefore mean that only the first part of the list is
    // scheduled.
    if (!scheduler->cancelAllLocalNotifications()) {
        return false;
    }
    for (const VorlinLocalNotification& reminder : reminders) {
        if (!scheduler->scheduleLocalNotification(reminder.localNotification())) {
            return false;
        }
    }
    return true;
}

void SettingsManager::cancelLocalNotifications() {
    pf::LocalNotificationScheduler::shared()->cancelAllLocalNotifications();
}

void SettingsManager::getTwitterAccountsWithCompletionBlock(TwitterAccountsBlock block) {
    if (!block) {
        return;
    }
    // Queued even though the answer is known, so the block does not run inside the caller's own
    // call.
    pf::DispatchQueue::main()->async([block = std::move(block)] { block(false, std::nullopt); });
}

std::optional<pf::Coordinate> SettingsManager::configuredPosition() {
    std::optional<pf::Value::Dictionary> stored =
        pf::UserDefaults::standard()->dictionaryForKey(kPositionKey);
    if (!stored) {
        return std::nullopt;
    }
    pf::Value position(*stored);
    std::optional<double> latitude = position["Latitude"].number();
    std::optional<double> longitude = position["Longitude"].number();
    // The ranges are tested as negated "inside" checks so that NaN, which fails every comparison,
    // is refused too. A latitude of 90 passes and 91 gives no position.
    if (!latitude || !longitude || !(*latitude >= -90 && *latitude <= 90) ||
        !(*longitude >= -180 && *longitude <= 180)) {
        return std::nullopt;
    }
    return pf::Coordinate{*latitude, *longitude};
}

// The range is not checked here; configuredPosition() filters on reading.
void SettingsManager::setConfiguredPosition(const std::optional<pf::Coordinate>& position) {
    pf::Value value;
    if (position) {
        value = pf::Value(pf::Value::Dictionary{{"Latitude", pf::Value(position->latitude)},
                                                {"Longitude", pf::Value(position->longitude)}});
    }
    pf::UserDefaults::standard()->setObject(kPositionKey, std::move(value));
}

void SettingsManager::installLocationSettings() {
    // Static because the source is given a bare pointer, which has to stay valid after this call
    // returns.
    static const SettingsLocation settings;
    pf::SystemLocationSource::setSettings(&settings);
}

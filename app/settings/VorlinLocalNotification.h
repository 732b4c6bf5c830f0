// VorlinLocalNotification: a reminder to write, as the reminders screens edit it; scheduled as
// one local notification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/notifications/LocalNotification.h"

class VorlinLocalNotification {
  public:
    static constexpr const char* kDefaultBody = "It's time to write in your journal!";
    static constexpr const char* kSoundName = "vorlin-reminder.wav";

    // `repeat` is a calendar unit: pf::kCalendarUnitDay, Week or Month.
    VorlinLocalNotification(pf::Date date, unsigned repeat);
    static VorlinLocalNotification notificationWithDate(pf::Date date, unsigned repeat) {
        return VorlinLocalNotification(date, repeat);
    }

    pf::Date date;
    unsigned repeat;
    std::string body = kDefaultBody;
    std::optional<std::string> actionLabel;  // none: the platform's label
    int64_t badgeNumber = 1;

    // The notification to schedule: in the system zone, with the reminder sound.
    pf::LocalNotification localNotification() const;

    friend bool operator==(const VorlinLocalNotification&,
                           const VorlinLocalNotification&) = default;
};

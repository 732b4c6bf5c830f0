// Reminders as scheduled local notifications.
#include "app/settings/VorlinLocalNotification.h"

#include "platform/foundation/TimeZone.h"

// Turns a reminder's date, repeat unit and texts into a platform notification, built afresh on
// each call, so later edits to the reminder need another call to take effect.
VorlinLocalNotification::VorlinLocalNotification(pf::Date date, unsigned repeat)
    : date(date), repeat(repeat) {}

pf::LocalNotification VorlinLocalNotification::localNotification() const {
    pf::LocalNotification n;
    n.fireDate = date;
    n.repeatInterval = repeat;
    n.timeZone = pf::TimeZone::current().identifier();
    n.alertBody = body;
    n.alertAction = actionLabel;
    n.applicationIconBadgeNumber = badgeNumber;
    n.soundName = kSoundName;
    return n;
}

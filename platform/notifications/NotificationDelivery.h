// Where a due local notification goes: the desktop's notification display (the interface
// layer implements it) and the running application.
#pragma once

#include "platform/notifications/LocalNotification.h"

namespace pf {

// Shows a notification to the user outside the application's windows.
class NotificationPresenter {
  public:
    virtual ~NotificationPresenter() = default;
    virtual void presentLocalNotification(const LocalNotification& notification) = 0;
};

// The application's side: told on the main queue when a notification falls due while it runs.
class LocalNotificationReceiver {
  public:
    virtual ~LocalNotificationReceiver() = default;
    virtual void didReceiveLocalNotification(const LocalNotification& notification) = 0;
};

}  // namespace pf

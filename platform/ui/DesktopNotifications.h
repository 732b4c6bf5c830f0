// pf::ui::DesktopNotifications: shows due reminders in the desktop's notification display
// (org.freedesktop.Notifications on the session bus) while the application is not active, and
// hands one the user clicks to the application as opened by them, with the window restored.
// Calls are asynchronous: the display may be slow or missing, and is never waited for; a
// missing one is logged once. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/notifications/NotificationDelivery.h"

namespace pf::ui {

class DesktopNotificationsBus;

class DesktopNotifications : public NotificationPresenter {
  public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kDefaultAction = "default";
    // The label of the default action when the notification names none.
    static constexpr const char* kDefaultActionLabel = "View";

    // Over the session bus of DBUS_SESSION_BUS_ADDRESS.
    DesktopNotifications();
    ~DesktopNotifications() override;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Nothing while the application is active (it hears of the reminder itself); otherwise
    // the body, the action label as the default action and the reminder's sound.
    void presentLocalNotification(const LocalNotification& notification) override;

    // Notifications shown and not yet clicked or closed.
    size_t pendingCount() const;

    // The file a sound name plays from: the application's sounds folder, else the name.
    static std::string soundFile(const std::string& soundName);

  private:
    std::unique_ptr<DesktopNotificationsBus> bus_;
};

}  // namespace pf::ui

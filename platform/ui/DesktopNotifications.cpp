// Due reminders in the desktop's notification display, and the user's click on one.
#include "platform/ui/DesktopNotifications.h"

#include <filesystem>

#include "platform/ui/Application.h"
#include "platform/ui/DesktopNotificationsBus.h"
#include "platform/ui/QtRuntime.h"

namespace pf::ui {

// Drops a reminder that falls due while the application is active; otherwise updates the badge and
// hands it to the bus object, made only after the Qt application is ensured.
DesktopNotifications::DesktopNotifications() {
    ensureQtApplication();
    bus_ = std::make_unique<DesktopNotificationsBus>();
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::presentLocalNotification(const LocalNotification& notification) {
    Application& application = Application::shared();
    if (application.applicationState() == ApplicationState::Active) {
        return;
    }
    // Zero or less leaves the badge as it stands.
    if (notification.applicationIconBadgeNumber > 0) {
        application.setApplicationIconBadgeNumber(notification.applicationIconBadgeNumber);
    }
    bus_->notify(notification);
}

size_t DesktopNotifications::pendingCount() const {
    return bus_->pendingCount();
}

std::string DesktopNotifications::soundFile(const std::string& soundName) {
    std::string path = resourceDirectory() + "/sounds/" + soundName;
    // With an error code the check does not throw: a failed lookup counts as no file, and the bare
    // name is returned.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored) ? path : soundName;
}

}  // namespace pf::ui

// Due reminders in the desktop's notification display, and the user's click on one.
#include "platform/ui/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopNotificationsBus.h"
#include "platform/ui/QtRuntime.h"

namespace pf::ui {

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
    std::error_code ignored;
    return std::filesystem::exists(path, ignored) ? path : soundName;
}

DesktopNotificationsBus::DesktopNotificationsBus() : bus_(QDBusConnection::sessionBus()) {
    if (!bus_.isConnected()) {
        missing("no session bus");
        return;
    }
    const QString service = DesktopNotifications::kService;
    const QString path = DesktopNotifications::kPath;
    const QString interface = DesktopNotifications::kInterface;
    bus_.connect(service, path, interface, "ActionInvoked", this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(service, path, interface, "NotificationClosed", this,
                 SLOT(notificationClosed(uint, uint)));
}

void DesktopNotificationsBus::missing(const QString& why) {
    if (!reportedMissing_) {
        reportedMissing_ = true;
        log("Reminders are not shown on the desktop: %s", why.toUtf8().constData());
    }
}

void DesktopNotificationsBus::notify(const LocalNotification& notification) {
    if (!bus_.isConnected()) {
        missing("no session bus");
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(DesktopNotifications::kService, DesktopNotifications::kPath,
                                       DesktopNotifications::kInterface, "Notify");
    QString label = QString::fromStdString(
        notification.alertAction.value_or(DesktopNotifications::kDefaultActionLabel));
    QVariantMap hints;
    if (notification.soundName) {
        hints["sound-file"] =
            QString::fromStdString(DesktopNotifications::soundFile(*notification.soundName));
    }
    hints["desktop-entry"] = QString("vorlin");
    call << QString("Vorlin") << uint(0) << QString() << QString("Vorlin")
         << QString::fromStdString(notification.alertBody)
         << QStringList{DesktopNotifications::kDefaultAction, label} << hints << int(-1);
    // Never a blocking call: the display may answer late or never.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notification](QDBusPendingCallWatcher* finished) {
                QDBusPendingReply<uint> reply = *finished;
                finished->deleteLater();
                if (reply.isError()) {
                    missing(reply.error().message());
                    return;
                }
                shown_[reply.value()] = notification;
            });
}

void DesktopNotificationsBus::actionInvoked(uint id, const QString& /*action*/) {
    auto it = shown_.find(id);
    if (it == shown_.end()) {
        // Another program's notification, or one of ours from before.
        return;
    }
    LocalNotification notification = std::move(it->second);
    shown_.erase(it);
    Application& application = Application::shared();
    // Handed over before the window comes back, so that the application takes it as opened
    // by the user, not as one that fell due while it was in front.
    application.deliverLocalNotification(Value(notification.dictionary()));
    application.restoreWindow();
}

void DesktopNotificationsBus::notificationClosed(uint id, uint /*reason*/) {
    shown_.erase(id);
}

}  // namespace pf::ui

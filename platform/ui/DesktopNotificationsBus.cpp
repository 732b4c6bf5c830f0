// The session-bus side of the desktop notifications: the calls out and the signals in.
#include "platform/ui/DesktopNotificationsBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopNotifications.h"

namespace pf::ui {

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

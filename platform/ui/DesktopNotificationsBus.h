// Private to platform/ui: the session-bus side of DesktopNotifications, a Qt object because
// the bus delivers its signals to slots.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>

#include "platform/notifications/LocalNotification.h"

namespace pf::ui {

class DesktopNotificationsBus : public QObject {
    Q_OBJECT

  public:
    DesktopNotificationsBus();
    void notify(const LocalNotification& notification);
    size_t pendingCount() const { return shown_.size(); }

  public Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

  private:
    void missing(const QString& why);

    QDBusConnection bus_;
    std::map<uint, LocalNotification> shown_;
    bool reportedMissing_ = false;
};

}  // namespace pf::ui

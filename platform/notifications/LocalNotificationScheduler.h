// pf::LocalNotificationScheduler: the application's scheduled local notifications, kept in a
// property list in the container, listed in scheduling order and delivered on the main queue
// when they fall due while the process runs (repeats follow the notification's zone).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/notifications/LocalNotification.h"
#include "platform/notifications/NotificationDelivery.h"

namespace pf {

class LocalNotificationScheduler : public std::enable_shared_from_this<LocalNotificationScheduler> {
  public:
    // The scheduler of the current container (Library/LocalNotifications.plist); a new one
    // when the current container changes.
    static std::shared_ptr<LocalNotificationScheduler> shared();
    // Reads the list at `path` (missing: none; unreadable: logged, none). Firings missed
    // while no process ran are not delivered late: repeats resume with the next one.
    static std::shared_ptr<LocalNotificationScheduler> open(std::string path);

    ~LocalNotificationScheduler();
    LocalNotificationScheduler(const LocalNotificationScheduler&) = delete;
    LocalNotificationScheduler& operator=(const LocalNotificationScheduler&) = delete;

    const std::string& path() const { return path_; }

    std::vector<LocalNotification> scheduledLocalNotifications() const;
    // Appends and writes the list; false (nothing scheduled) for an unknown repeat unit, a
    // fire date that is not finite, or a failed write. A fire date already past fires at once.
    bool scheduleLocalNotification(const LocalNotification& notification, Error* error = nullptr);
    bool cancelAllLocalNotifications(Error* error = nullptr);

    // Not retained; nullptr removes. Both are told on the main queue.
    void setPresenter(NotificationPresenter* presenter);
    void setReceiver(LocalNotificationReceiver* receiver);

  private:
    struct Item {
        LocalNotification notification;
        Date next;
    };

    explicit LocalNotificationScheduler(std::string path);
    void load();
    bool writeLocked(const std::vector<Item>& items, Error* error);
    void armLocked();
    void deliverDue();

    const std::string path_;
    mutable std::mutex mutex_;
    std::vector<Item> items_;
    Clock::TimerRef timer_;
    NotificationPresenter* presenter_ = nullptr;
    LocalNotificationReceiver* receiver_ = nullptr;
};

}  // namespace pf

// The local-notification scheduler: the list on disk, one clock timer for the earliest
// firing, delivery on the main queue.
#include "platform/notifications/LocalNotificationScheduler.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace pf {

namespace {

// The timer is re-armed at least this often, so that a wall clock set forward or a
// suspended machine is noticed within this many seconds.
constexpr double kLongestWait = 60.0;

// Holds the one scheduler that shared() hands out, with its own mutex because the scheduler's
// mutex cannot guard the pointer to it. This mutex is taken before the scheduler's, so code that
// holds mutex_ must not call shared().
struct SharedSlot {
    std::mutex mutex;
    std::shared_ptr<LocalNotificationScheduler> scheduler;
};

SharedSlot& sharedSlot() {
    static SharedSlot slot;
    return slot;
}

}  // namespace

std::shared_ptr<LocalNotificationScheduler> LocalNotificationScheduler::shared() {
    std::string path = Container::current()->libraryPath() + "/LocalNotifications.plist";
    SharedSlot& slot = sharedSlot();
    std::lock_guard lock(slot.mutex);
    // A change of container changes the path, and a scheduler for the new file then takes the
    // slot. The lock is held while the file is read, so two first callers cannot open two
    // schedulers on one list.
    if (!slot.scheduler || slot.scheduler->path() != path) {
        slot.scheduler = open(path);
    }
    return slot.scheduler;
}

std::shared_ptr<LocalNotificationScheduler> LocalNotificationScheduler::open(std::string path) {
    std::shared_ptr<LocalNotificationScheduler> scheduler(
        new LocalNotificationScheduler(std::move(path)));
    // Loading needs no lock, as nobody else has the object yet. Arming waits until the shared_ptr
    // exists: in the constructor weak_from_this would be empty and the timer would find no
    // scheduler.
    scheduler->load();
    std::lock_guard lock(scheduler->mutex_);
    scheduler->armLocked();
    return scheduler;
}

LocalNotificationScheduler::LocalNotificationScheduler(std::string path) : path_(std::move(path)) {}

LocalNotificationScheduler::~LocalNotificationScheduler() {
    if (timer_) {
        timer_->cancel();
    }
}

void LocalNotificationScheduler::load() {
    Error error;
    std::optional<std::string> bytes = FileManager::contentsOfFile(path_, &error);
    if (!bytes) {
        // A missing file is the normal state before the first write, so it is not logged.
        if (!FileManager::isFileNotFoundError(error)) {
            log("LocalNotificationScheduler: cannot read %s: %s", path_.c_str(),
                error.debugDescription().c_str());
        }
        return;
    }
    std::optional<Value> list = PropertyList::read(*bytes, &error);
    if (!list || !list->array()) {
        log("LocalNotificationScheduler: %s is not a list of notifications", path_.c_str());
        return;
    }
    Date now = Date::now();
    for (const Value& entry : *list->array()) {
        std::optional<LocalNotification> notification = LocalNotification::fromDictionary(entry);
        if (!notification) {
            log("LocalNotificationScheduler: skipping a malformed notification");
            continue;
        }
        // Firings that fell while no process ran are over; a spent one-shot is gone.
        if (std::optional<Date> next = notification->nextFireDate(now)) {
            // Only the list in memory is filtered here; a spent one-shot stays in the file until
            // the next write and is dropped again by each load before that.
            items_.push_back({*notification, *next});
        }
    }
}

std::vector<LocalNotification> LocalNotificationScheduler::scheduledLocalNotifications() const {
    std::lock_guard lock(mutex_);
    std::vector<LocalNotification> out;
    for (const Item& item : items_) {
        out.push_back(item.notification);
    }
    return out;
}

bool LocalNotificationScheduler::scheduleLocalNotification(const LocalNotification& notification,
                                                           Error* error) {
    // These are the conditions fromDictionary sets as well, so an accepted notification is not
    // rejected for its date or repeat unit at the next load.
    if (!std::isfinite(notification.fireDate.timeIntervalSinceReferenceDate()) ||
        !isSupportedRepeatInterval(notification.repeatInterval)) {
        if (error) {
            *error = Error(kCocoaErrorDomain, 1024, "The notification cannot be scheduled.");
        }
        return false;
    }
    Date next = notification.fireDate;
    Date now = Date::now();
    // A repeat whose first firing has passed waits for its next one; a one-shot fires now.
    if (next <= now && notification.repeatInterval != kCalendarUnitNone) {
        // A daily notification first due yesterday at 09:00 and scheduled today at 10:00 gets
        // tomorrow at 09:00.
        next = notification.nextFireDate(now).value_or(next);
    }
    std::lock_guard lock(mutex_);
    // The change is made on a copy and written first, so after a failed write the list, the timer
    // and the file's role as its record are unchanged. Equal notifications are not merged:
    // scheduling one twice makes it fire twice.
    std::vector<Item> items = items_;
    items.push_back({notification, next});
    if (!writeLocked(items, error)) {
        return false;
    }
    items_ = std::move(items);
    armLocked();
    return true;
}

bool LocalNotificationScheduler::cancelAllLocalNotifications(Error* error) {
    std::lock_guard lock(mutex_);
    // Written before the list is cleared, so on failure everything stays scheduled. Notifications
    // that deliverDue has already taken out are still delivered.
    if (!writeLocked({}, error)) {
        return false;
    }
    items_.clear();
    armLocked();
    return true;
}

void LocalNotificationScheduler::setPresenter(NotificationPresenter* presenter) {
    std::lock_guard lock(mutex_);
    // The pointer is not owned. A delivery under way uses the copy it took, so the old presenter
    // must stay alive until that delivery ends, even after being replaced.
    presenter_ = presenter;
}

void LocalNotificationScheduler::setReceiver(LocalNotificationReceiver* receiver) {
    std::lock_guard lock(mutex_);
    receiver_ = receiver;
}

// The caller holds mutex_ and passes the list it wants stored, which may not be in items_ yet. The
// next firing is not written; load computes it again from the fire date.
bool LocalNotificationScheduler::writeLocked(const std::vector<Item>& items, Error* error) {
    Value::Array list;
    for (const Item& item : items) {
        list.emplace_back(item.notification.dictionary());
    }
    std::optional<Value::Data> bytes = PropertyList::writeBinary(Value(std::move(list)), error);
    if (!bytes) {
        return false;
    }
    std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    size_t slash = path_.rfind('/');
    // A bare file name, or a file directly under the root, has no directory to create.
    if (slash != std::string::npos && slash > 0 &&
        !FileManager::createDirectory(path_.substr(0, slash), true, error)) {
        return false;
    }
    if (!FileManager::writeFile(path_, view, error, 0600)) {
        log("LocalNotificationScheduler: cannot write %s", path_.c_str());
        return false;
    }
    return true;
}

// The caller holds mutex_ and calls this after every change to the list or its firing times.
// Cancelling the old timer first leaves at most one armed.
void LocalNotificationScheduler::armLocked() {
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
    if (items_.empty()) {
        return;
    }
    auto earliest = std::min_element(items_.begin(), items_.end(),
                                     [](const Item& a, const Item& b) { return a.next < b.next; });
    // A firing three hours away gives a wait of 60 seconds, after which deliverDue finds nothing
    // due and arms again; one already overdue gives 0.
    double wait = std::clamp(earliest->next.timeIntervalSince(Date::now()), 0.0, kLongestWait);
    // A weak reference keeps the timer from holding the scheduler alive, and a callback that runs
    // after its destruction does nothing.
    std::weak_ptr<LocalNotificationScheduler> weak = weak_from_this();
    timer_ = DispatchQueue::main()->after(wait, [weak] {
        if (auto self = weak.lock()) {
            self->deliverDue();
        }
    });
}

// Collects what is due and re-arms under the lock, then delivers without it, so that a presenter
// or receiver can call back into the scheduler, whose methods take mutex_ themselves.
void LocalNotificationScheduler::deliverDue() {
    std::vector<LocalNotification> due;
    NotificationPresenter* presenter = nullptr;
    LocalNotificationReceiver* receiver = nullptr;
    {
        std::lock_guard lock(mutex_);
        Date now = Date::now();
        bool removed = false;
        for (auto it = items_.begin(); it != items_.end();) {
            if (it->next > now) {
                ++it;
                continue;
            }
            due.push_back(it->notification);
            // Computed from now, not from the missed firing: a daily notification that slept
            // through three firings is delivered once and moves on to the next future one. A
            // one-shot has no next firing and is erased.
            if (std::optional<Date> next = it->notification.nextFireDate(now)) {
                (it++)->next = *next;
            } else {
                it = items_.erase(it);
                removed = true;
            }
        }
        // A repeat that moved on needs no write, since its next firing is not stored. If this
        // write fails, load still drops the one-shot because its date has passed.
        if (removed) {
            writeLocked(items_, nullptr);
        }
        armLocked();
        presenter = presenter_;
        receiver = receiver_;
    }
    // Delivery follows the order of scheduling, not of fire dates, and the presenter gets each
    // notification before the receiver does.
    for (const LocalNotification& notification : due) {
        if (presenter) {
            presenter->presentLocalNotification(notification);
        }
        if (receiver) {
            receiver->didReceiveLocalNotification(notification);
        }
    }
}

}  // namespace pf

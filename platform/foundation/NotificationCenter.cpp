/*
 * Keeps a list of observer records and calls the matching ones for each post, on the posting
 * thread or through the observer's queue. A post copies the matching records under the registry
 * lock and calls handlers after releasing it, so handlers may add or remove observers. Each record
 * has its own lock, a removed flag and a list of the threads inside its handler; removal sets the
 * flag and waits for the other threads to leave. Records are shared, so a delivery already queued
 * can outlive the registration and then finds the flag set.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/dispatch/Thread.h"
#include "platform/dispatch/WorkerPool.h"

namespace pf {

struct NotificationObserver::Record {
    std::string name;
    const void* sender;
    std::shared_ptr<DispatchQueue> queue;
    NotificationCenter::Handler handler;

    std::mutex mutex;
    std::condition_variable callsEnded;
    bool removed = false;
    // A thread appears once per call, so twice when the handler posts something that reaches
    // itself again.
    std::vector<pid_t> callers;  // threads inside the handler right now

    bool matches(const Notification& notification) const {
        return (name.empty() || name == notification.name) &&
               (sender == nullptr || sender == notification.sender);
    }

    // The removed check and the entry in callers happen under one lock, so a removal either stops
    // this call or sees it and waits. The handler runs unlocked, which lets it remove its own
    // observer.
    void deliver(const Notification& notification) {
        const pid_t self = currentThreadId();
        {
            std::lock_guard lock(mutex);
            if (removed) {
                return;
            }
            callers.push_back(self);
        }
        // A destructor ends the call, so the entry goes away even if the handler throws. It erases
        // one entry only, leaving those of outer nested calls.
        struct EndCall {
            Record* record;
            pid_t self;
            ~EndCall() {
                std::lock_guard lock(record->mutex);
                auto& callers = record->callers;
                callers.erase(std::find(callers.begin(), callers.end(), self));
                record->callsEnded.notify_all();
            }
        } endCall{this, self};
        handler(notification);
    }

    void markRemovedAndWait() {
        const pid_t self = currentThreadId();
        std::unique_lock lock(mutex);
        // Set before waiting: later deliveries turn back, so callers can only shrink. On thread 7,
        // callers {7, 7} return at once, while {7, 9} wait for 9 to leave.
        removed = true;
        auto othersDone = [&] {
            return std::all_of(callers.begin(), callers.end(),
                               [&](pid_t caller) { return caller == self; });
        };
        if (!othersDone()) {
            BlockingScope blocking;
            callsEnded.wait(lock, othersDone);
        }
    }
};

struct NotificationObserver::Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Record>> records;  // in registration order

    void erase(const Record* record) {
        std::lock_guard lock(mutex);
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const auto& entry) { return entry.get() == record; }),
                      records.end());
    }
};

NotificationObserver::~NotificationObserver() {
    remove();
}

// Leaves the registry first, so new posts miss the record, then handles deliveries already under
// way. Registry access is weak because the center may be gone. Calling it again is harmless, as
// the destructor does after an explicit remove.
void NotificationObserver::remove() {
    if (auto registry = registry_.lock()) {
        registry->erase(record_.get());
    }
    record_->markRemovedAndWait();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers and posts may outlive static destruction order.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter()
    : registry_(std::make_shared<NotificationObserver::Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

std::shared_ptr<NotificationObserver> NotificationCenter::addObserver(
    std::string name, const void* sender, std::shared_ptr<DispatchQueue> queue, Handler handler) {
    auto record = std::make_shared<NotificationObserver::Record>();
    record->name = std::move(name);
    record->sender = sender;
    record->queue = std::move(queue);
    record->handler = std::move(handler);
    {
        std::lock_guard lock(registry_->mutex);
        // From here another thread's post can call the handler, even before addObserver has
        // returned.
        registry_->records.push_back(record);
    }
    return std::shared_ptr<NotificationObserver>(
        new NotificationObserver(registry_, std::move(record)));
}

void NotificationCenter::removeObserver(const std::shared_ptr<NotificationObserver>& observer) {
    if (observer) {
        observer->remove();
    }
}

void NotificationCenter::post(Notification notification) {
    std::vector<std::shared_ptr<NotificationObserver::Record>> targets;
    {
        std::lock_guard lock(registry_->mutex);
        for (auto& record : registry_->records) {
            if (record->matches(notification)) {
                targets.push_back(record);
            }
        }
    }
    if (targets.empty()) {
        return;
    }
    // One immutable copy serves all targets; queued deliveries share it because they may run after
    // post returns.
    auto shared = std::make_shared<const Notification>(std::move(notification));
    for (auto& record : targets) {
        if (record->queue && !record->queue->isCurrent()) {
            record->queue->async([record, shared] { record->deliver(*shared); });
        } else {
            record->deliver(*shared);
        }
    }
}

void NotificationCenter::post(std::string name, const void* sender, Value userInfo) {
    post(Notification{std::move(name), sender, std::move(userInfo), {}});
}

}  // namespace pf

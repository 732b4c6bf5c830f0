// The analytics heartbeat: one repeating pf::Clock timer per process.
#include "kits/analytics/TallyHeartBeater.h"

#include <mutex>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Posts a notification at a steady interval through a repeating run-loop timer owned by one shared
// object. Creation, lookup and removal of that object go through a single mutex, while the ticks
// themselves take no lock here.
std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TallyHeartBeater>& sharedBeater() {
    static std::shared_ptr<TallyHeartBeater> beater;
    return beater;
}

}  // namespace

std::shared_ptr<TallyHeartBeater> TallyHeartBeater::createAndStartInstance(double interval) {
    std::lock_guard lock(instanceMutex());
    if (!sharedBeater()) {
        sharedBeater() = std::make_shared<TallyHeartBeater>();
        sharedBeater()->start(interval);
    }
    return sharedBeater();
}

std::shared_ptr<TallyHeartBeater> TallyHeartBeater::instance() {
    std::lock_guard lock(instanceMutex());
    return sharedBeater();
}

void TallyHeartBeater::removeSharedInstance() {
    // Declared before the lock so that it is destroyed after it: if this was the last reference,
    // the destructor invalidates the timer with the mutex already free. Another holder keeps the
    // timer running until it lets go.
    std::shared_ptr<TallyHeartBeater> old;
    std::lock_guard lock(instanceMutex());
    old = std::move(sharedBeater());
}

TallyHeartBeater::~TallyHeartBeater() {
    if (timer_) {
        timer_->invalidate();
    }
}

void TallyHeartBeater::start(double interval) {
    // A second start replaces the first timer; otherwise both would tick.
    if (timer_) {
        timer_->invalidate();
    }
    // The timer's block holds no reference to the heartbeat: destruction invalidates it.
    timer_ = pf::RunLoop::current()->scheduleTimer(
        interval, true, [] { pf::NotificationCenter::defaultCenter().post(kNotificationName); });
}

void TallyHeartBeater::heartBeat() {
    pf::NotificationCenter::defaultCenter().post(kNotificationName);
}

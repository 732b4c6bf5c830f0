// NKNetworkActivityIndicatorManager: the count under its lock, the delayed hide, the updates.
#include "capture/http/NKNetworkActivityIndicatorManager.h"

#include <algorithm>

#include "capture/http/NKURLConnectionOperation.h"
#include "platform/dispatch/DispatchQueue.h"

// Turns the start and finish notifications of connection operations into a count, and the count
// into indicator changes. The observers added in make() raise and lower the count;
// setActivityCount then shows the indicator at once or arms a timer for the hide, and the update
// itself runs on the main queue. One recursive lock guards the count, flag, timer and indicator,
// because these methods call each other while holding it. The shared manager is allocated once and
// never freed, so it stays valid during static destruction.
std::shared_ptr<NKNetworkActivityIndicatorManager>
NKNetworkActivityIndicatorManager::sharedManager() {
    static const auto* manager = new std::shared_ptr<NKNetworkActivityIndicatorManager>(make());
    return *manager;
}

// The blocks need a weak pointer to an object already owned by a shared_ptr, so the observers are
// added here and not in the constructor. A strong capture could keep the manager alive through its
// own observers. make_shared is not used because the constructor is private.
std::shared_ptr<NKNetworkActivityIndicatorManager> NKNetworkActivityIndicatorManager::make() {
    std::shared_ptr<NKNetworkActivityIndicatorManager> manager(
        new NKNetworkActivityIndicatorManager);
    std::weak_ptr<NKNetworkActivityIndicatorManager> weak = manager;
    auto& center = pf::NotificationCenter::defaultCenter();
    manager->startObserver_ =
        center.addObserver(NKURLConnectionOperationDidStartNotification, [weak](const auto&) {
            if (auto self = weak.lock()) {
                self->incrementActivityCount();
            }
        });
    manager->finishObserver_ =
        center.addObserver(NKURLConnectionOperationDidFinishNotification, [weak](const auto&) {
            if (auto self = weak.lock()) {
                self->decrementActivityCount();
            }
        });
    return manager;
}

NKNetworkActivityIndicatorManager::~NKNetworkActivityIndicatorManager() {
    startObserver_.reset();
    finishObserver_.reset();
    if (visibilityTimer_) {
        visibilityTimer_->cancel();
    }
}

void NKNetworkActivityIndicatorManager::setIndicator(
    std::shared_ptr<NetworkActivityIndicator> indicator) {
    std::lock_guard guard(lock_);
    indicator_ = std::move(indicator);
}

bool NKNetworkActivityIndicatorManager::isEnabled() const {
    std::lock_guard guard(lock_);
    return enabled_;
}

void NKNetworkActivityIndicatorManager::setEnabled(bool enabled) {
    std::lock_guard guard(lock_);
    // Only stores the flag; work already under way reaches the indicator at the next count change
    // or explicit update.
    enabled_ = enabled;
}

int NKNetworkActivityIndicatorManager::activityCount() const {
    std::lock_guard guard(lock_);
    return activityCount_;
}

// Holds the lock over both the read and the store, so two operations starting at once cannot store
// the same count.
void NKNetworkActivityIndicatorManager::incrementActivityCount() {
    std::lock_guard guard(lock_);
    setActivityCount(activityCount_ + 1);
}

void NKNetworkActivityIndicatorManager::decrementActivityCount() {
    std::lock_guard guard(lock_);
    setActivityCount(activityCount_ - 1);
}

// Showing is immediate; hiding waits, and activity within the wait cancels it. The wait runs
// on the main queue through the clock, since the finishing thread may run no loop of its own.
void NKNetworkActivityIndicatorManager::setActivityCount(int count) {
    std::lock_guard guard(lock_);
    // A finish whose start was not counted, such as that of an operation running before make(),
    // would give -1. It becomes 0, so the next start still gives 1.
    activityCount_ = std::max(count, 0);
    if (!enabled_) {
        return;
    }
    // Any change drops the pending hide. If the count falls to 0 and rises to 1 after 0.1 s, the
    // hide due at 0.25 s is cancelled.
    if (visibilityTimer_) {
        visibilityTimer_->cancel();
        visibilityTimer_.reset();
    }
    if (activityCount_ > 0) {
        updateNetworkActivityIndicatorVisibility();
        return;
    }
    std::weak_ptr<NKNetworkActivityIndicatorManager> weak = weak_from_this();
    visibilityTimer_ = pf::DispatchQueue::main()->after(kInvisibilityDelay, [weak] {
        // The count is read afresh when the timer fires, not assumed to be still zero.
        if (auto self = weak.lock()) {
            self->updateNetworkActivityIndicatorVisibility();
        }
    });
}

// The visibility is taken now, under the lock, so that the main queue applies the changes in
// the order the counts made them.
void NKNetworkActivityIndicatorManager::updateNetworkActivityIndicatorVisibility() {
    std::lock_guard guard(lock_);
    bool visible = isNetworkActivityIndicatorVisible();
    std::weak_ptr<NKNetworkActivityIndicatorManager> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak, visible] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // The indicator is copied under the lock and called after its release, so application code
        // does not run with the lock held. The copy keeps the object alive if setIndicator
        // replaces it meanwhile.
        std::shared_ptr<NetworkActivityIndicator> indicator;
        {
            std::lock_guard guard(self->lock_);
            indicator = self->indicator_;
        }
        if (indicator) {
            indicator->setNetworkActivityIndicatorVisible(visible);
        }
    });
}

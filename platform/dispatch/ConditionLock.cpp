/*
 * Builds a lock from a flag and an integer, both guarded by a mutex that is held only for the
 * moment of each call. The caller who took the lock therefore owns locked_, not mutex_, and no
 * owner thread is recorded. Waiters of every kind sleep on one condition variable and recheck
 * their own predicate after each unlock.
 */
#include "platform/dispatch/ConditionLock.h"

#include <chrono>

#include "platform/dispatch/Fatal.h"
#include "platform/dispatch/WorkerPool.h"

namespace pf {

void ConditionLock::lock() {
    std::unique_lock guard(mutex_);
    if (locked_) {
        BlockingScope blocking;
        changed_.wait(guard, [this] { return !locked_; });
    }
    locked_ = true;
}

bool ConditionLock::tryLock() {
    std::lock_guard guard(mutex_);
    if (locked_) {
        return false;
    }
    locked_ = true;
    return true;
}

void ConditionLock::unlock() {
    {
        std::lock_guard guard(mutex_);
        if (!locked_) {
            dispatchFatal("ConditionLock::unlock of a lock that is not locked");
        }
        locked_ = false;
    }
    // Waiters may want different conditions, so waking just one could pick a thread that cannot
    // proceed and leave a ready one asleep.
    changed_.notify_all();
}

void ConditionLock::lockWhenCondition(int condition) {
    std::unique_lock guard(mutex_);
    auto ready = [&] { return !locked_ && condition_ == condition; };
    if (!ready()) {
        BlockingScope blocking;
        changed_.wait(guard, ready);
    }
    locked_ = true;
}

bool ConditionLock::lockWhenCondition(int condition, double timeoutSeconds) {
    std::unique_lock guard(mutex_);
    auto ready = [&] { return !locked_ && condition_ == condition; };
    if (!ready()) {
        BlockingScope blocking;
        // wait_for returns the predicate's final value, so a lock that is free and matching at the
        // timeout is still taken.
        if (!changed_.wait_for(guard, std::chrono::duration<double>(timeoutSeconds), ready)) {
            return false;
        }
    }
    locked_ = true;
    return true;
}

bool ConditionLock::tryLockWhenCondition(int condition) {
    std::lock_guard guard(mutex_);
    if (locked_ || condition_ != condition) {
        return false;
    }
    locked_ = true;
    return true;
}

void ConditionLock::unlockWithCondition(int condition) {
    {
        std::lock_guard guard(mutex_);
        if (!locked_) {
            dispatchFatal("ConditionLock::unlockWithCondition of a lock that is not locked");
        }
        // Both fields change under one hold of the mutex: after unlockWithCondition(2) a waiter
        // for 2 may go on, while one for 1 sleeps again.
        condition_ = condition;
        locked_ = false;
    }
    changed_.notify_all();
}

int ConditionLock::condition() const {
    std::lock_guard guard(mutex_);
    return condition_;
}

}  // namespace pf

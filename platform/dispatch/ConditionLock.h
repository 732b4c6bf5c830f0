#pragma once
// A lock that carries an integer condition: take it when the condition has a given value,
// release it while setting the condition. Not recursive.

#include <condition_variable>
#include <mutex>

namespace pf {

class ConditionLock {
  public:
    explicit ConditionLock(int condition = 0) : condition_(condition) {}
    ConditionLock(const ConditionLock&) = delete;
    ConditionLock& operator=(const ConditionLock&) = delete;

    void lock();
    bool tryLock();
    void unlock();

    // Waits until the lock is free and the condition equals `condition`, then takes it.
    void lockWhenCondition(int condition);
    // As above, giving up after `timeoutSeconds` of real time; true when the lock was taken.
    bool lockWhenCondition(int condition, double timeoutSeconds);
    bool tryLockWhenCondition(int condition);
    // Sets the condition and releases the lock, waking the waiters on the new condition.
    void unlockWithCondition(int condition);

    int condition() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool locked_ = false;
    int condition_;
};

}  // namespace pf

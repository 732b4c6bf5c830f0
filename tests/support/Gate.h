#pragma once

#include "platform/dispatch/ConditionLock.h"

namespace vltest {

// Opens once; every thread that passes after that goes through. Lets a test hold
// a queue's worker until it has set up what it wants to observe.
struct Gate {
    pf::ConditionLock lock{0};
    void open() {
        lock.lock();
        lock.unlockWithCondition(1);
    }
    void pass() {
        lock.lockWhenCondition(1);
        lock.unlockWithCondition(1);
    }
};

}  // namespace vltest

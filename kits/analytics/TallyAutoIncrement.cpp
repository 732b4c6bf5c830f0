// Named counters under one lock.
#include "kits/analytics/TallyAutoIncrement.h"

TallyAutoIncrement& TallyAutoIncrement::instance() {
    static TallyAutoIncrement* shared = new TallyAutoIncrement();  // lives to the process's end
    return *shared;
}

int32_t TallyAutoIncrement::nextCountFor(int counter) {
    std::lock_guard lock(mutex_);
    int32_t& last = counters_[counter];
    // Wraps like the 32-bit counter it stands for instead of overflowing.
    last = static_cast<int32_t>(static_cast<uint32_t>(last) + 1);
    return last;
}

void TallyAutoIncrement::resetAll() {
    std::lock_guard lock(mutex_);
    counters_.clear();
}

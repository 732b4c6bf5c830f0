// TallyAutoIncrement: the process's named counters that number a session's errors (counter 1)
// and event records (counter 2).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

class TallyAutoIncrement {
  public:
    static constexpr int kErrorCounter = 1;
    static constexpr int kEventCounter = 2;

    static TallyAutoIncrement& instance();

    // The counter's last value plus 1 (1 the first time); kept as the new last value.
    int32_t nextCountFor(int counter);
    // Every counter starts again at 1.
    void resetAll();

  private:
    TallyAutoIncrement() = default;

    // Upload threads build records while the main thread records, so the counters are locked.
    std::mutex mutex_;
    std::map<int, int32_t> counters_;
};

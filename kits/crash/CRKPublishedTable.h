// Tables the crash-time writer reads without locks: each version is built aside, owns its
// strings and records, and is published by one atomic pointer store. The version it
// replaces stays alive until the next publish, so a crash that loaded the old pointer just
// before the swap still reads valid memory.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace crashkit {

template <typename Record, typename Table>
class CRKPublishedTable {
  public:
    struct Version {
        std::deque<std::string> strings;  // a deque keeps every c_str() in place
        std::vector<Record> records;
        Table table{};
        // A stable copy of `text` for a record.
        const char* keep(std::string text) { return strings.emplace_back(std::move(text)).c_str(); }
    };

    // Publishes `next` into `slot` (built completely beforehand; owner's lock held).
    void publish(std::unique_ptr<Version> next, std::atomic<const Table*>& slot) {
        next->table.count = static_cast<decltype(next->table.count)>(next->records.size());
        next->table.items = next->records.data();
        retired_ = std::move(current_);
        current_ = std::move(next);
        slot.store(&current_->table, std::memory_order_release);
    }

  private:
    std::unique_ptr<Version> current_;
    std::unique_ptr<Version> retired_;
};

}  // namespace crashkit

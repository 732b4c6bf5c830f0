// NKLRUCostMap: values under string keys within a budget of cost; storing past the budget lets
// the least recently used go first. Not locked: its owner locks.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

template <typename Value>
class NKLRUCostMap {
  public:
    explicit NKLRUCostMap(size_t limit) : limit_(limit) {}

    // The value under `key`, now the most recently used; nullptr when there is none.
    Value* find(const std::string& key) {
        auto found = index_.find(key);
        if (found == index_.end()) {
            return nullptr;
        }
        entries_.splice(entries_.begin(), entries_, found->second);
        return &found->second->value;
    }

    // Replaces what `key` held. A value costing more than the whole budget is not kept.
    void insert(const std::string& key, Value value, size_t cost) {
        erase(key);
        if (cost > limit_) {
            return;
        }
        cost_ += cost;
        entries_.push_front(Entry{key, std::move(value), cost});
        index_[key] = entries_.begin();
        while (cost_ > limit_) {
            cost_ -= entries_.back().cost;
            index_.erase(entries_.back().key);
            entries_.pop_back();
        }
    }

    void erase(const std::string& key) {
        if (auto found = index_.find(key); found != index_.end()) {
            cost_ -= found->second->cost;
            entries_.erase(found->second);
            index_.erase(found);
        }
    }

    void clear() {
        entries_.clear();
        index_.clear();
        cost_ = 0;
    }

    size_t cost() const { return cost_; }
    size_t limit() const { return limit_; }

  private:
    struct Entry {
        std::string key;
        Value value;
        size_t cost;
    };
    size_t limit_;
    size_t cost_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

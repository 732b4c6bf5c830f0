// VLOrderedPathSet: paths in the order first added, each once; adding, removing, finding and
// taking the front are constant time, so long transfer queues stay cheap.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class VLOrderedPathSet {
  public:
    using const_iterator = std::list<std::string>::const_iterator;

    // A path already present keeps its place.
    void add(const std::string& path);
    // True when the path was present.
    bool remove(const std::string& path);
    bool contains(const std::string& path) const { return index_.contains(path); }
    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    void clear();

    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }
    // Removes the path at `at` and answers the one after it.
    const_iterator erase(const_iterator at);
    std::vector<std::string> paths() const { return {order_.begin(), order_.end()}; }

  private:
    std::list<std::string> order_;
    std::unordered_map<std::string, std::list<std::string>::iterator> index_;
};

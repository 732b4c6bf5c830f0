// The image cache's memory level: images by key with a cost, safe from any thread. No limit
// is set; memory warnings and evictions empty it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pf {
class Image;
}

class VLImageCacheMemoryStore {
  public:
    std::shared_ptr<pf::Image> objectForKey(const std::string& key) const;
    void setObject(std::shared_ptr<pf::Image> image, const std::string& key, unsigned cost);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();
    size_t count() const;
    unsigned long long totalCost() const;

  private:
    struct Entry {
        std::shared_ptr<pf::Image> image;
        unsigned cost = 0;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    unsigned long long totalCost_ = 0;
};

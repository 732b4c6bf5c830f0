// NKImageCache: encoded image bytes in memory, keyed by the request's absolute URL, within a
// byte budget; the least recently used go first. Any thread.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/graphics/Image.h"
#include "platform/net/URLRequest.h"

class NKImageCache {
  public:
    static constexpr size_t kDefaultTotalCostLimit = 8u << 20;

    explicit NKImageCache(size_t totalCostLimit = kDefaultTotalCostLimit);

    // nullptr for a request that ignores local cache data, or bytes missing or undecodable;
    // decoded at the main screen's scale with the file's orientation.
    std::shared_ptr<pf::Image> cachedImageForRequest(const pf::URLRequest& request);
    // Bytes larger than the whole budget are not kept.
    void cacheImageData(std::string data, const pf::URLRequest& request);
    void removeAllObjects();
    size_t totalCost() const;

  private:
    using Entry = std::pair<std::string, std::string>;  // URL, bytes

    mutable std::mutex mutex_;
    size_t limit_;
    size_t cost_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

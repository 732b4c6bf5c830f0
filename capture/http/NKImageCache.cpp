// NKImageCache: lookup, storage and eviction.
#include "capture/http/NKImageCache.h"

#include <span>

#include "platform/foundation/DeviceInfo.h"

NKImageCache::NKImageCache(size_t totalCostLimit) : limit_(totalCostLimit) {}

std::shared_ptr<pf::Image> NKImageCache::cachedImageForRequest(const pf::URLRequest& request) {
    using Policy = pf::URLRequest::CachePolicy;
    Policy policy = request.cachePolicy();
    if (policy == Policy::ReloadIgnoringLocalCacheData ||
        policy == Policy::ReloadIgnoringLocalAndRemoteCacheData) {
        return nullptr;
    }
    std::string bytes;
    {
        std::lock_guard guard(mutex_);
        auto found = index_.find(request.url().absoluteString());
        if (found == index_.end()) {
            return nullptr;
        }
        entries_.splice(entries_.begin(), entries_, found->second);
        bytes = found->second->second;
    }
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return pf::Image::imageWithData(data, pf::DeviceInfo::mainScreenScale());
}

void NKImageCache::cacheImageData(std::string data, const pf::URLRequest& request) {
    std::string key = request.url().absoluteString();
    std::lock_guard guard(mutex_);
    if (auto found = index_.find(key); found != index_.end()) {
        cost_ -= found->second->second.size();
        entries_.erase(found->second);
        index_.erase(found);
    }
    if (data.empty() || data.size() > limit_) {
        return;
    }
    cost_ += data.size();
    entries_.emplace_front(key, std::move(data));
    index_[key] = entries_.begin();
    while (cost_ > limit_) {
        cost_ -= entries_.back().second.size();
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

void NKImageCache::removeAllObjects() {
    std::lock_guard guard(mutex_);
    entries_.clear();
    index_.clear();
    cost_ = 0;
}

size_t NKImageCache::totalCost() const {
    std::lock_guard guard(mutex_);
    return cost_;
}

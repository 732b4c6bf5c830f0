// NKImageCache: lookup through both tiers, storage and eviction.
#include "capture/http/NKImageCache.h"

#include <span>

#include "platform/foundation/DeviceInfo.h"

namespace {

// Answers image lookups from memory, trying the decoded pictures first and decoding the stored
// bytes only when that fails. A request that ignores local data gets nothing, though storing for
// it still works. Both tiers share one mutex, which is not recursive: decodedFor() expects it to
// be held, while decodedBytesFor() and keepDecoded() take it themselves and must be called without
// it. Decoding runs outside the lock, so keepDecoded() checks that the bytes are still current
// before it stores the result.
bool ignoresLocalData(const pf::URLRequest& request) {
    using Policy = pf::URLRequest::CachePolicy;
    Policy policy = request.cachePolicy();
    return policy == Policy::ReloadIgnoringLocalCacheData ||
           policy == Policy::ReloadIgnoringLocalAndRemoteCacheData;
}

}  // namespace

NKImageCache::NKImageCache(size_t totalCostLimit, size_t decodedCostLimit)
    : bytes_(totalCostLimit), decoded_(decodedCostLimit) {}

std::shared_ptr<const pf::Image> NKImageCache::cachedImageForRequest(
    const pf::URLRequest& request) {
    if (ignoresLocalData(request)) {
        return nullptr;
    }
    std::string key = request.url().absoluteString();
    double scale = pf::DeviceInfo::mainScreenScale();
    {
        std::lock_guard guard(mutex_);
        if (InterfaceImage image = decodedFor(key, scale)) {
            return image->bitmap();
        }
    }
    // A picture decoded here is not stored, so the next call decodes again unless the decoded tier
    // has been filled by then.
    return decodedBytesFor(key, scale).second;
}

std::shared_ptr<const pf::ui::Image> NKImageCache::cachedInterfaceImageForRequest(
    const pf::URLRequest& request) {
    if (ignoresLocalData(request)) {
        return nullptr;
    }
    std::string key = request.url().absoluteString();
    double scale = pf::DeviceInfo::mainScreenScale();
    {
        std::lock_guard guard(mutex_);
        if (InterfaceImage image = decodedFor(key, scale)) {
            return image;
        }
    }
    auto [bytes, bitmap] = decodedBytesFor(key, scale);
    if (!bitmap) {
        return nullptr;
    }
    auto image = std::make_shared<const pf::ui::Image>(std::move(bitmap));
    keepDecoded(key, image, bytes);
    return image;
}

void NKImageCache::cacheImageData(std::string data, const pf::URLRequest& request) {
    std::string key = request.url().absoluteString();
    std::lock_guard guard(mutex_);
    // Lookups prefer the decoded tier, so a picture left there would hide the new bytes. Empty
    // data thus clears the URL from both tiers.
    decoded_.erase(key);
    if (data.empty()) {
        bytes_.erase(key);
        return;
    }
    // Read before the move below, after which the string's size is no longer the cost.
    size_t cost = data.size();
    bytes_.insert(key, std::make_shared<const std::string>(std::move(data)), cost);
}

void NKImageCache::cacheImage(std::shared_ptr<const pf::ui::Image> image,
                              const pf::URLRequest& request) {
    if (!image || image->scale() != pf::DeviceInfo::mainScreenScale()) {
        return;
    }
    // The null `from` skips the comparison with the stored bytes, so the picture is kept even if
    // the URL has none.
    keepDecoded(request.url().absoluteString(), std::move(image), nullptr);
}

void NKImageCache::removeAllObjects() {
    std::lock_guard guard(mutex_);
    bytes_.clear();
    decoded_.clear();
}

size_t NKImageCache::totalCost() const {
    std::lock_guard guard(mutex_);
    return bytes_.cost();
}

size_t NKImageCache::decodedCost() const {
    std::lock_guard guard(mutex_);
    return decoded_.cost();
}

NKImageCache::InterfaceImage NKImageCache::decodedFor(const std::string& key, double scale) {
    InterfaceImage* found = decoded_.find(key);
    // Kept at the scale of its time; the screen's may have changed since.
    return found && (*found)->scale() == scale ? *found : nullptr;
}

std::pair<NKImageCache::Bytes, std::shared_ptr<pf::Image>> NKImageCache::decodedBytesFor(
    const std::string& key, double scale) {
    Bytes bytes;
    {
        // The lock covers only copying the shared pointer; the copy keeps the bytes alive through
        // the decoding even if they are evicted meanwhile.
        std::lock_guard guard(mutex_);
        if (Bytes* found = bytes_.find(key)) {
            bytes = *found;
        }
    }
    if (!bytes) {
        return {};
    }
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    return {bytes, pf::Image::imageWithData(data, scale)};
}

void NKImageCache::keepDecoded(const std::string& key, InterfaceImage image, const Bytes& from) {
    // Measured before the lock: it makes the drawing form, which may take a while.
    size_t cost = image->memoryCost();
    std::lock_guard guard(mutex_);
    if (from) {
        // Decoded outside the lock: the URL may have been given other bytes meanwhile.
        Bytes* now = bytes_.find(key);
        // Compares pointers, not contents. `from` still owns the old bytes, so new ones cannot sit
        // at the same address; storing equal data again also counts as a change and drops this
        // picture.
        if (!now || *now != from) {
            return;
        }
    }
    decoded_.insert(key, std::move(image), cost);
}

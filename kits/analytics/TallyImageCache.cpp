// The analytics kit's image cache.
#include "kits/analytics/TallyImageCache.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace {

// Keeps images in a file cache under names made from their identifiers, and tracks in memory which
// are stored and in what order they were used. The index map says what is stored; the use-order
// vector, oldest at the front, picks what to evict. Saving and reading move an identifier to the
// back, and removal takes it out of both. The index, order, limit and timestamp can be archived,
// but the file cache cannot, so a decoded instance needs one set before it can save or read. The
// mutex covers the shared pointer, not the contents of the cache.
struct Shared {
    std::mutex mutex;
    std::shared_ptr<TallyImageCache> cache;
};

Shared& shared() {
    static Shared s;
    return s;
}

// The caller must hold the shared mutex. When a shared cache already exists, the `fileCache`
// argument is ignored.
std::shared_ptr<TallyImageCache> createLocked(std::shared_ptr<TallyFileCache> fileCache) {
    std::shared_ptr<TallyImageCache>& cache = shared().cache;
    if (cache) {
        return cache;
    }
    // The archive is looked up in the shared file cache, not in the one passed in, which serves
    // only as the store for the images.
    if (std::shared_ptr<TallyFileCache> files = TallyFileCache::instance()) {
        cache = files->get<TallyImageCache>(TallyImageCache::kArchiveName, false);
    }
    if (cache) {
        cache->setFileCache(std::move(fileCache));
    } else {
        cache = std::make_shared<TallyImageCache>(std::move(fileCache));
    }
    return cache;
}

}  // namespace

std::shared_ptr<TallyImageCache> TallyImageCache::createInstanceWithFileCache(
    std::shared_ptr<TallyFileCache> fileCache) {
    std::lock_guard lock(shared().mutex);
    return createLocked(std::move(fileCache));
}

std::shared_ptr<TallyImageCache> TallyImageCache::recreateInstanceWithFileCache(
    std::shared_ptr<TallyFileCache> fileCache) {
    std::lock_guard lock(shared().mutex);
    // Dropping the pointer first forces createLocked past its early return, so the archive is read
    // again or a new cache is made.
    shared().cache.reset();
    return createLocked(std::move(fileCache));
}

std::shared_ptr<TallyImageCache> TallyImageCache::instance() {
    std::lock_guard lock(shared().mutex);
    return shared().cache;
}

TallyImageCache::TallyImageCache(std::shared_ptr<TallyFileCache> fileCache)
    : fileCache_(std::move(fileCache)) {
    lru_.reserve(kDefaultCapacity);
}

std::string TallyImageCache::imageIdToFileName(int64_t imageId) {
    return "tallyImage" + std::to_string(imageId);
}

void TallyImageCache::save(const pf::Coding* image, std::optional<int64_t> imageId) {
    TallyUtil::log("Tally: Image cache saving imageId[%s]",
                   imageId ? std::to_string(*imageId).c_str() : "(null)");
    if (!image || !imageId || !fileCache_) {
        return;
    }
    // Overwriting a stored identifier evicts nothing, as the index does not grow. With a limit of
    // 400 and 400 entries, a new identifier evicts the front one. The clamp to 0 keeps a negative
    // limit from turning into a huge size_t.
    if (!index_.contains(*imageId) &&
        index_.size() >= static_cast<size_t>(std::max(0, maxImageCached_)) && !lru_.empty()) {
        int64_t oldest = lru_.front();
        TallyUtil::log("Tally: Image cache full, remove oldest entry[%lld]",
                       static_cast<long long>(oldest));
        remove(oldest);
    }
    std::string fileName = imageIdToFileName(*imageId);
    // Index and order change only after the file is written, so a failed write adds no entry; an
    // eviction made above is not undone.
    if (fileCache_->save(*image, fileName, false)) {
        index_[*imageId] = fileName;
        setAsMostRecentlyUsed(imageId);
    }
}

// The untyped half of get(): it checks and marks the identifier as used before the file is read.
// If the read then yields no image, get() calls forget().
bool TallyImageCache::beginGet(std::optional<int64_t> imageId) {
    TallyUtil::log("Tally: Image cache retrieving imageId[%s]",
                   imageId ? std::to_string(*imageId).c_str() : "(null)");
    if (!imageId || !index_.contains(*imageId) || !fileCache_) {
        return false;
    }
    setAsMostRecentlyUsed(imageId);
    return true;
}

// Drops the bookkeeping only and leaves the file cache alone, unlike remove().
void TallyImageCache::forget(int64_t imageId) {
    index_.erase(imageId);
    removeFromLru(imageId);
}

bool TallyImageCache::remove(std::optional<int64_t> imageId) {
    TallyUtil::log("Tally: Image cache removing imageId[%s]",
                   imageId ? std::to_string(*imageId).c_str() : "(null)");
    if (!imageId) {
        return false;
    }
    bool removed = false;
    if (index_.contains(*imageId)) {
        // The result tells whether the file cache removed the file; the index entry goes either
        // way.
        removed = fileCache_ && fileCache_->remove(imageIdToFileName(*imageId), false);
        index_.erase(*imageId);
    }
    removeFromLru(*imageId);
    return removed;
}

void TallyImageCache::removeFromLru(int64_t imageId) {
    std::erase(lru_, imageId);
}

void TallyImageCache::setAsMostRecentlyUsed(std::optional<int64_t> imageId) {
    TallyUtil::log("Tally: Image cache setting imageId[%s] as most recently used",
                   imageId ? std::to_string(*imageId).c_str() : "(null)");
    if (imageId) {
        // Taking the old position out first keeps each identifier in the list once: using 3 in [3,
        // 5, 7] gives [5, 7, 3].
        removeFromLru(*imageId);
        lru_.push_back(*imageId);
    }
}

std::vector<int64_t> TallyImageCache::storedIds() const {
    std::vector<int64_t> ids;
    ids.reserve(index_.size());
    for (const auto& entry : index_) {
        ids.push_back(entry.first);
    }
    return ids;
}

void TallyImageCache::encodeWithCoder(pf::KeyedArchiver& coder) const {
    TallyUtil::log("Tally: Encode TallyImageCache");
    pf::KeyedArchiver::Pairs index;
    for (const auto& [id, fileName] : index_) {
        index.emplace_back(id, fileName);
    }
    coder.encodePairs(index, "index");
    coder.encodeInt32(maxImageCached_, "maxImageCached");
    pf::Value::Array lru(lru_.begin(), lru_.end());
    coder.encodeObject(pf::Value(std::move(lru)), "lru");
    coder.encodeInt64(cacheUpdateTimestamp_, "cacheUpdateTimestamp");
}

std::shared_ptr<TallyImageCache> TallyImageCache::initWithCoder(pf::KeyedUnarchiver& coder) {
    TallyUtil::log("Tally: Encode TallyImageCache");
    auto cache = std::make_shared<TallyImageCache>(nullptr);
    for (auto& [id, fileName] : coder.decodePairs("index").value_or(pf::KeyedArchiver::Pairs{})) {
        if (id.integer() && fileName.string()) {
            cache->index_[*id.integer()] = *fileName.string();
        }
    }
    cache->maxImageCached_ = coder.decodeInt32("maxImageCached");
    // Each identifier once, and every stored one in the use order, as eviction relies on it.
    std::set<int64_t> seen;
    std::vector<int64_t> lru;
    for (const pf::Value& id : coder.decodeArray("lru").value_or(pf::Value::Array{})) {
        if (id.integer() && seen.insert(*id.integer()).second) {
            lru.push_back(*id.integer());
        }
    }
    // Stored identifiers that the archived order lacks go to the front, so they are evicted first.
    // With index 1, 2, 3 and archived order [3, 3, 1], the list becomes [2, 3, 1].
    for (const auto& entry : cache->index_) {
        if (seen.insert(entry.first).second) {
            cache->lru_.push_back(entry.first);
        }
    }
    cache->lru_.insert(cache->lru_.end(), lru.begin(), lru.end());
    cache->cacheUpdateTimestamp_ = coder.decodeInt64("cacheUpdateTimestamp");
    return cache;
}

/*
 * Entries live in a map by name and in a linked list ordered by use; both share one info object,
 * whose lruLocation leads back to its list node. Stores and successful reads pass through
 * updateAccessTimeForInfo, which moves the entry to the tail. Lookups by name pass through
 * liveInfo, which removes an expired entry when it meets one, so expiry is noticed on access or on
 * a memory warning rather than by a timer. Removal of a single name goes through
 * removeCacheInfoForName, which calls the subclass hook and keeps map and list in step.
 */
#include "screens/browse/PVKit/PVMemoryCache.h"

#include <vector>

#include "platform/ui/Application.h"

bool PVMemoryCacheInfo::hasExpired() const {
    // The expiry moment itself counts as expired, matching the test in storeObject: with a date of
    // 100, a clock at 99 is live and at 100 is not.
    return expirationDate && pf::Date::now() >= *expirationDate;
}

PVMemoryCache::PVMemoryCache(size_t) {
    memoryWarning_ = pf::NotificationCenter::defaultCenter().addObserver(
        pf::ui::kApplicationDidReceiveMemoryWarningNotification,
        [this](const pf::Notification&) { reduceMemoryUsage(); });
}

PVMemoryCache::~PVMemoryCache() {
    // The observer's block captures a bare this, so it must not outlast the cache.
    if (memoryWarning_)
        memoryWarning_->remove();
}

void PVMemoryCache::storeObject(std::any object, const std::string& name,
                                std::optional<pf::Date> expiresAfter) {
    if (!object.has_value())
        return;
    if (expiresAfter && *expiresAfter <= pf::Date::now()) {
        removeCacheInfoForName(name);
        return;
    }
    auto found = cacheMap_.find(name);
    // Reusing the entry keeps its lruLocation, so its old node can be unlinked instead of the name
    // being listed twice.
    std::shared_ptr<PVMemoryCacheInfo> info =
        found != cacheMap_.end() ? found->second : std::make_shared<PVMemoryCacheInfo>();
    info->name = name;
    setCacheInfo(info, name, std::move(object), expiresAfter);
}

void PVMemoryCache::setCacheInfo(const std::shared_ptr<PVMemoryCacheInfo>& info,
                                 const std::string& name, std::any object,
                                 std::optional<pf::Date> expiresAfter) {
    // Asked before anything changes, so a refused store leaves the entry as it was.
    const bool stored = info->object.has_value();
    if (!willSetObject(object, name, stored ? &info->object : nullptr))
        return;
    info->object = std::move(object);
    // Replaces the earlier date as well: storing again without one makes the entry permanent.
    info->expirationDate = expiresAfter;
    updateAccessTimeForInfo(info);
    cacheMap_[name] = info;
    didSetObject(info->object, name);
}

void PVMemoryCache::updateAccessTimeForInfo(const std::shared_ptr<PVMemoryCacheInfo>& info) {
    if (!info)
        return;
    info->lastAccessTime = pf::Date::now();
    // The old node goes before the new one is added at the most recently used end, so an entry has
    // one node at a time.
    lru_.removeObjectAtLocation(info->lruLocation);
    info->lruLocation = lru_.addObject(info);
}

std::shared_ptr<PVMemoryCacheInfo> PVMemoryCache::liveInfo(const std::string& name) {
    auto found = cacheMap_.find(name);
    if (found == cacheMap_.end())
        return nullptr;
    if (found->second->hasExpired()) {
        removeCacheInfoForName(name);
        return nullptr;
    }
    return found->second;
}

std::any PVMemoryCache::objectWithName(const std::string& name) {
    std::shared_ptr<PVMemoryCacheInfo> info = liveInfo(name);
    if (!info)
        return {};
    updateAccessTimeForInfo(info);
    return info->object;
}

bool PVMemoryCache::containsObjectWithName(const std::string& name) {
    // Asking is not a use: the order and access time stay as they were.
    return liveInfo(name) != nullptr;
}

std::optional<pf::Date> PVMemoryCache::dateOfLastAccessWithName(const std::string& name) {
    std::shared_ptr<PVMemoryCacheInfo> info = liveInfo(name);
    if (!info)
        return std::nullopt;
    return info->lastAccessTime;
}

std::optional<std::string> PVMemoryCache::liveNameAt(
    PVLinkedList<std::shared_ptr<PVMemoryCacheInfo>>::Location location) {
    if (!location)
        return std::nullopt;
    // This copy keeps info->name alive while removeCacheInfoForName, which takes it by reference,
    // erases the map's own pointer.
    std::shared_ptr<PVMemoryCacheInfo> info = location->object;
    if (info->hasExpired()) {
        removeCacheInfoForName(info->name);
        return std::nullopt;
    }
    return info->name;
}

std::optional<std::string> PVMemoryCache::nameOfLeastRecentlyUsedObject() {
    return liveNameAt(lru_.head());
}

std::optional<std::string> PVMemoryCache::nameOfMostRecentlyUsedObject() {
    return liveNameAt(lru_.tail());
}

void PVMemoryCache::removeCacheInfoForName(const std::string& name) {
    auto found = cacheMap_.find(name);
    if (found == cacheMap_.end())
        return;
    std::shared_ptr<PVMemoryCacheInfo> info = found->second;
    willRemoveObject(info->object, name);
    // Unlinked here, once, so the order names only stored entries.
    lru_.removeObjectAtLocation(info->lruLocation);
    info->lruLocation = nullptr;
    cacheMap_.erase(name);
}

void PVMemoryCache::removeAllObjects() {
    cacheMap_.clear();
    lru_.removeAllObjects();
}

void PVMemoryCache::reduceMemoryUsage() {
    // Names are gathered first because erasing from the map inside the loop would invalidate its
    // iterator.
    std::vector<std::string> expired;
    for (const auto& [name, info] : cacheMap_) {
        if (info->hasExpired())
            expired.push_back(name);
    }
    for (const std::string& name : expired)
        removeCacheInfoForName(name);
}

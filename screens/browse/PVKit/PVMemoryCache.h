// An in-memory cache of named objects in least-recently-used order, with optional expiry
// dates on pf::Clock time; a memory warning drops what has expired.
#pragma once

#include <any>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "screens/browse/PVKit/PVLinkedList.h"

struct PVMemoryCacheInfo {
    std::string name;
    std::any object;
    std::optional<pf::Date> expirationDate;  // none: never expires
    pf::Date lastAccessTime;
    PVLinkedList<std::shared_ptr<PVMemoryCacheInfo>>::Location lruLocation = nullptr;

    bool hasExpired() const;
};

class PVMemoryCache {
  public:
    explicit PVMemoryCache(size_t capacity = 0);
    virtual ~PVMemoryCache();
    PVMemoryCache(const PVMemoryCache&) = delete;
    PVMemoryCache& operator=(const PVMemoryCache&) = delete;

    void storeObject(std::any object, const std::string& name) {
        storeObject(std::move(object), name, std::nullopt);
    }
    // An empty object stores nothing; an expiry date now or past removes the name instead.
    void storeObject(std::any object, const std::string& name,
                     std::optional<pf::Date> expiresAfter);
    // Empty for a name not stored or expired (which is then removed); refreshes the use.
    std::any objectWithName(const std::string& name);
    bool containsObjectWithName(const std::string& name);
    std::optional<pf::Date> dateOfLastAccessWithName(const std::string& name);
    std::optional<std::string> nameOfLeastRecentlyUsedObject();
    std::optional<std::string> nameOfMostRecentlyUsedObject();
    void removeObjectWithName(const std::string& name) { removeCacheInfoForName(name); }
    virtual void removeAllObjects();
    size_t count() const { return cacheMap_.size(); }
    // Drops every expired entry.
    virtual void reduceMemoryUsage();

  protected:
    // NO refuses the store. `previous` is the object stored under the name before, or null.
    virtual bool willSetObject(const std::any&, const std::string&, const std::any* /*previous*/) {
        return true;
    }
    virtual void didSetObject(const std::any&, const std::string&) {}
    virtual void willRemoveObject(const std::any&, const std::string&) {}

    void removeCacheInfoForName(const std::string& name);
    PVLinkedList<std::shared_ptr<PVMemoryCacheInfo>>& lruCacheObjects() { return lru_; }

  private:
    void updateAccessTimeForInfo(const std::shared_ptr<PVMemoryCacheInfo>& info);
    void setCacheInfo(const std::shared_ptr<PVMemoryCacheInfo>& info, const std::string& name,
                      std::any object, std::optional<pf::Date> expiresAfter);
    // The live info of `name`; an expired one is removed and null answered.
    std::shared_ptr<PVMemoryCacheInfo> liveInfo(const std::string& name);
    std::optional<std::string> liveNameAt(
        PVLinkedList<std::shared_ptr<PVMemoryCacheInfo>>::Location location);

    std::map<std::string, std::shared_ptr<PVMemoryCacheInfo>> cacheMap_;
    PVLinkedList<std::shared_ptr<PVMemoryCacheInfo>> lru_;  // least recently used first
    std::shared_ptr<pf::NotificationObserver> memoryWarning_;
};

/*
 * Maps keys to images and keeps a running sum of their costs, with one mutex guarding both so that
 * the sum matches the entries whenever the lock is free.
 */
#include "VLCore/Model/VLImageCacheMemoryStore.h"

#include "platform/graphics/Image.h"

std::shared_ptr<pf::Image> VLImageCacheMemoryStore::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.image;
}

void VLImageCacheMemoryStore::setObject(std::shared_ptr<pf::Image> image, const std::string& key,
                                        unsigned cost) {
    // A null image means removal, so no entry holds one. This comes before locking because
    // removeObjectForKey takes the same non-recursive mutex.
    if (!image) {
        removeObjectForKey(key);
        return;
    }
    std::shared_ptr<pf::Image> previous;  // released outside the lock
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[key];
    // A new key starts at cost 0. Replacing cost 100 with 40 in a total of 250 gives 150 here,
    // then 190 below.
    totalCost_ -= entry.cost;
    previous = std::move(entry.image);
    entry = Entry{std::move(image), cost};
    totalCost_ += cost;
}

void VLImageCacheMemoryStore::removeObjectForKey(const std::string& key) {
    std::shared_ptr<pf::Image> previous;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        totalCost_ -= it->second.cost;
        previous = std::move(it->second.image);
        entries_.erase(it);
    }
}

void VLImageCacheMemoryStore::removeAllObjects() {
    // Outlives the guard below, so freeing many images does not hold up other callers.
    std::unordered_map<std::string, Entry> previous;
    std::lock_guard lock(mutex_);
    previous.swap(entries_);
    totalCost_ = 0;
}

size_t VLImageCacheMemoryStore::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

unsigned long long VLImageCacheMemoryStore::totalCost() const {
    std::lock_guard lock(mutex_);
    return totalCost_;
}

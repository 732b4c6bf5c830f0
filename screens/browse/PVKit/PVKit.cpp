/*
 * Keeps each shared object in a function-local static that starts out null; a getter fills an
 * empty slot, a setter replaces what it holds.
 */
#include "screens/browse/PVKit/PVKit.h"

namespace {

// Main thread only, as the caches are.
std::shared_ptr<PVImageMemoryCache>& sharedCache() {
    static std::shared_ptr<PVImageMemoryCache> cache;
    return cache;
}

std::shared_ptr<pf::OperationQueue>& sharedQueue() {
    static std::shared_ptr<pf::OperationQueue> queue;
    return queue;
}

}  // namespace

std::shared_ptr<PVImageMemoryCache> PVKit::imageMemoryCache() {
    if (!sharedCache())
        sharedCache() = std::make_shared<PVImageMemoryCache>();
    return sharedCache();
}

void PVKit::setImageMemoryCache(std::shared_ptr<PVImageMemoryCache> cache) {
    // Storing null makes the next getter call build a fresh cache; holders of the old one keep it
    // alive through their own pointers.
    sharedCache() = std::move(cache);
}

std::shared_ptr<pf::OperationQueue> PVKit::networkOperationQueue() {
    if (!sharedQueue())
        sharedQueue() = std::make_shared<pf::OperationQueue>("PVKit network");
    return sharedQueue();
}

void PVKit::setNetworkOperationQueue(std::shared_ptr<pf::OperationQueue> queue) {
    sharedQueue() = std::move(queue);
}

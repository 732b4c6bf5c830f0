// The photo views' process-wide objects: an image cache and a network operation queue, each
// made on first use and replaceable.
#pragma once

#include <memory>

#include "platform/dispatch/OperationQueue.h"
#include "screens/browse/PVKit/PVImageMemoryCache.h"

class PVKit {
  public:
    static std::shared_ptr<PVImageMemoryCache> imageMemoryCache();
    static void setImageMemoryCache(std::shared_ptr<PVImageMemoryCache> cache);
    static std::shared_ptr<pf::OperationQueue> networkOperationQueue();
    static void setNetworkOperationQueue(std::shared_ptr<pf::OperationQueue> queue);
};

// BKSerializedOperationQueue: the network manager's operation queues. The name given at
// creation is only a name: nothing is read from or written to a file of that name.
#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/OperationQueue.h"

class BKSerializedOperationQueue : public pf::OperationQueue {
  public:
    BKSerializedOperationQueue(std::string name, int maxConcurrentOperationCount)
        : pf::OperationQueue(std::move(name), maxConcurrentOperationCount) {}

    static std::unique_ptr<BKSerializedOperationQueue> serializedOperationQueueWithContentsOfFile(
        const std::string& name) {
        return std::make_unique<BKSerializedOperationQueue>(name,
                                                            kDefaultMaxConcurrentOperationCount);
    }
    // Queues are not kept across launches: the payload files are.
    bool writeToFile(const std::string&, bool) const { return false; }
};

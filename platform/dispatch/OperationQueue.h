#pragma once
// Runs operations on the shared pool, at most `maxConcurrentOperationCount` at a time, each
// once its dependencies have finished. Operations still queued when the queue object goes
// away still run.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Operation.h"
#include "platform/dispatch/WorkerPool.h"

namespace pf {

class OperationQueue {
  public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;  // as many as the pool runs

    explicit OperationQueue(std::string name = {},
                            int maxConcurrentOperationCount = kDefaultMaxConcurrentOperationCount,
                            QueuePriority priority = QueuePriority::Default);
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Queues `operation`. An operation belongs to at most one queue and runs once; adding it
    // again, or after it started, is a programming error that stops the process.
    void addOperation(const std::shared_ptr<Operation>& operation);
    std::shared_ptr<Operation> addOperation(std::function<void()> block);

    // Cancels every operation still in the queue.
    void cancelAllOperations();
    // Blocks until the queue is empty.
    void waitUntilAllOperationsAreFinished();

    // The operations not finished yet, in the order they were added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;

    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    // A suspended queue starts no further operations; running ones go on.
    void setSuspended(bool suspended);
    bool isSuspended() const;
    const std::string& name() const { return name_; }

  private:
    struct State;
    const std::string name_;
    std::shared_ptr<State> state_;
};

}  // namespace pf

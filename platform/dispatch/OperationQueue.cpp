/*
 * Admits queued operations to the shared worker pool under a width limit. Adding an operation
 * records an entry and installs a listener; pump() submits the ready entries, and the listener's
 * operationChanged() erases a finished entry, frees its slot and pumps again. The bookkeeping sits
 * in a shared State behind one mutex, apart from the OperationQueue object, so it can outlive that
 * object while entries remain.
 */
#include "platform/dispatch/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/dispatch/Fatal.h"

namespace pf {

struct OperationQueue::State : std::enable_shared_from_this<State> {
    struct Entry {
        std::shared_ptr<Operation> operation;
        bool started = false;
    };

    mutable std::mutex mutex;
    std::condition_variable emptied;
    std::vector<Entry> entries;
    // Counts entries handed to the pool and not yet finished, including those still waiting there
    // for a worker.
    int running = 0;
    // A negative width means no limit; 0 starts nothing.
    int width;
    bool suspended = false;
    QueuePriority priority;
    // Set while operations are queued, so they still run after the queue object is gone.
    std::shared_ptr<State> keepAlive;

    State(int width, QueuePriority priority) : width(width), priority(priority) {}

    // Starts as many ready operations as the width allows.
    void pump() {
        std::vector<std::shared_ptr<Operation>> toStart;
        {
            std::lock_guard lock(mutex);
            // Entries are tried in the order they were added, but one that is not ready is passed
            // over and does not hold back later ones. With width 2, running 1 and three ready
            // entries, the first is taken, running becomes 2 and the loop ends.
            for (auto& entry : entries) {
                if (suspended || (width >= 0 && running >= width)) {
                    break;
                }
                if (!entry.started && entry.operation->isReady()) {
                    // Marked under the lock, so two threads pumping at once cannot submit the same
                    // entry twice.
                    entry.started = true;
                    ++running;
                    toStart.push_back(entry.operation);
                }
            }
        }
        for (auto& operation : toStart) {
            WorkerPool::shared().submit(priority, [operation] { operation->start(); });
        }
    }

    // An operation's state changed: drop it when finished, and start what became ready.
    void operationChanged(const Operation* operation) {
        auto self = shared_from_this();  // dropping keepAlive below must not end this call
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
                return entry.operation.get() == operation;
            });
            // The raw pointer is dereferenced only after a match, when the entry still owns the
            // operation. A repeated notification finds no entry and just pumps.
            if (it != entries.end() && operation->isFinished()) {
                // An operation can finish without this queue having started it; it then never took
                // a slot.
                if (it->started) {
                    --running;
                }
                entries.erase(it);
                if (entries.empty()) {
                    keepAlive = nullptr;
                    emptied.notify_all();
                }
            }
        }
        pump();
    }
};

OperationQueue::OperationQueue(std::string name, int maxConcurrentOperationCount,
                               QueuePriority priority)
    : name_(std::move(name)),
      state_(std::make_shared<State>(maxConcurrentOperationCount, priority)) {}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    if (!operation) {
        dispatchFatal("Invalid parameter not satisfying: operation");
    }
    if (!operation->markEnqueued()) {
        dispatchFatal("OperationQueue::addOperation: the operation is already queued or started");
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->entries.push_back({operation, false});
        // State owns itself from here until operationChanged() erases the last entry.
        state_->keepAlive = state_;
    }
    // The operation holds the queue's state only weakly: no cycle while it waits.
    operation->addStateListener([weakState = std::weak_ptr<State>(state_), raw = operation.get()] {
        if (auto state = weakState.lock()) {
            state->operationChanged(raw);
        }
    });
    state_->pump();
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block) {
    auto operation = std::make_shared<BlockOperation>(std::move(block));
    addOperation(operation);
    return operation;
}

void OperationQueue::cancelAllOperations() {
    // Iterates over a copy, so cancel() runs without the queue's mutex, which a state listener
    // would need.
    for (auto& operation : operations()) {
        operation->cancel();
    }
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(state_->mutex);
    if (state_->entries.empty()) {
        return;
    }
    // On a pool worker this lets the pool start another thread for the operations being waited
    // for.
    BlockingScope blocking;
    state_->emptied.wait(lock, [this] { return state_->entries.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<Operation>> operations;
    for (auto& entry : state_->entries) {
        operations.push_back(entry.operation);
    }
    return operations;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(state_->mutex);
        // Lowering the width interrupts nothing: with 4 running and a new width of 2, the next
        // start waits until running drops to 1.
        state_->width = count;
    }
    state_->pump();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->width;
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(state_->mutex);
        state_->suspended = suspended;
    }
    state_->pump();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(state_->mutex);
    return state_->suspended;
}

}  // namespace pf

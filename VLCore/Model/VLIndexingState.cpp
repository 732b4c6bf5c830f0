// VLIndexingThread and VLRefreshQueue: the journal index's thread and its queues of entries.
#include "VLCore/Model/VLIndexingState.h"

#include <limits>

#include "VLCore/Model/VLRefreshQueueItem.h"
#include "platform/dispatch/Fatal.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Thread.h"

// Starts and joins a single worker thread, and passes refresh items between threads through two
// queues guarded by one condition lock. Condition 1 lets take() proceed, while 0 makes it wait for
// push() or wake(). cancel() does not touch that lock, so a thread waiting in take() can notice
// cancellation only after one of those two calls.
VLIndexingThread::~VLIndexingThread() {
    join();
}

void VLIndexingThread::start(std::function<void()> body) {
    if (thread_) {
        return;
    }
    thread_ = pf::Thread::create("Indexing Thread", [this, body = std::move(body)] {
        body();
        // Must be set before the wake-up: otherwise the main thread could wake, still read false
        // and wait again without a timeout.
        bodyReturned_ = true;
        // A join on the main thread may be waiting in the main run loop.
        pf::RunLoop::main()->wakeUp();
    });
    thread_->start();
}

void VLIndexingThread::cancel() {
    if (thread_) {
        thread_->cancel();
    }
}

bool VLIndexingThread::isCancelled() const {
    return thread_ && thread_->isCancelled();
}

bool VLIndexingThread::isCurrent() const {
    return thread_ && thread_->runLoop()->isCurrent();
}

void VLIndexingThread::join() {
    if (!thread_) {
        return;
    }
    if (isCurrent()) {
        pf::dispatchFatal("the indexing thread cannot wait for itself to end");
    }
    const std::shared_ptr<pf::RunLoop> main = pf::RunLoop::main();
    if (main->isCurrent()) {
        // The body's wake-up after it sets the flag ends the wait of this pass or the next.
        while (!bodyReturned_) {
            main->runOnce(std::numeric_limits<double>::infinity());
        }
    }
    thread_->join();
}

void VLRefreshQueue::push(const std::vector<std::string>& entryIDs, bool highPriority,
                          bool forceUpdate) {
    lock_.lock();
    auto& queue = highPriority ? highPriority_ : lowPriority_;
    for (const std::string& entryID : entryIDs) {
        queue.push_back(RefreshQueueItem::queueItemWithEntryID(entryID, forceUpdate));
    }
    // The condition becomes 1 even when entryIDs is empty, so take() has to cope with finding both
    // queues empty.
    lock_.unlockWithCondition(1);
}

std::shared_ptr<RefreshQueueItem> VLRefreshQueue::take(bool* fromHighPriority) {
    lock_.lockWhenCondition(1);
    // Set under the lock, so isIdle() cannot see the last item gone while no batch is marked.
    inProgress_ = true;
    std::shared_ptr<RefreshQueueItem> item;
    *fromHighPriority = !highPriority_.empty();
    if (!highPriority_.empty()) {
        item = std::move(highPriority_.front());
        highPriority_.pop_front();
    } else if (!lowPriority_.empty()) {
        item = std::move(lowPriority_.front());
        lowPriority_.pop_front();
    }
    // With two items queued, the first take() leaves condition 1 and the second leaves 0, which
    // drained() reports.
    bool moreWaiting = !highPriority_.empty() || !lowPriority_.empty();
    lock_.unlockWithCondition(moreWaiting ? 1 : 0);
    return item;
}

bool VLRefreshQueue::isIdle() {
    lock_.lock();
    bool idle = highPriority_.empty() && lowPriority_.empty() && !inProgress_;
    lock_.unlock();
    return idle;
}

void VLRefreshQueue::wake() {
    lock_.lock();
    lock_.unlockWithCondition(1);
}

// VLRefreshQueue: the journal index's queues of entries to refresh.
#include "VLCore/Model/VLIndexingState.h"

#include "VLCore/Model/VLRefreshQueueItem.h"

void VLRefreshQueue::push(const std::vector<std::string>& entryIDs, bool highPriority,
                          bool forceUpdate) {
    lock_.lock();
    auto& queue = highPriority ? highPriority_ : lowPriority_;
    for (const std::string& entryID : entryIDs) {
        queue.push_back(RefreshQueueItem::queueItemWithEntryID(entryID, forceUpdate));
    }
    lock_.unlockWithCondition(1);
}

std::shared_ptr<RefreshQueueItem> VLRefreshQueue::take(bool* fromHighPriority) {
    lock_.lockWhenCondition(1);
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

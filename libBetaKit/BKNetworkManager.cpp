// The kit's network manager: thread, queues, deliveries, transfer count and resend timer.
#include "libBetaKit/BKNetworkManager.h"

#include "libBetaKit/BKDeserializer.h"
#include "libBetaKit/BKServiceAddresses.h"

namespace {

// A local static is built on first use, under the language's own guard, so it is ready even for
// callers that run during static initialisation.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to the slot itself; hold sharedMutex for as long as it is used.
std::shared_ptr<BKNetworkManager>& sharedSlot() {
    static std::shared_ptr<BKNetworkManager> manager;
    return manager;
}

std::atomic<bool> completionsOnMainThread{false};

}  // namespace

std::shared_ptr<BKNetworkManager> BKNetworkManager::sharedNetworkManager() {
    // Held while the manager is built, so two first callers get the same one. The mutex is not
    // recursive: the constructor must not ask for the shared manager.
    std::lock_guard guard(sharedMutex());
    if (!sharedSlot()) {
        sharedSlot() = std::make_shared<BKNetworkManager>();
    }
    return sharedSlot();
}

std::shared_ptr<BKNetworkManager> BKNetworkManager::existingShared() {
    std::lock_guard guard(sharedMutex());
    return sharedSlot();
}

std::shared_ptr<BKNetworkManager> BKNetworkManager::setShared(
    std::shared_ptr<BKNetworkManager> manager) {
    std::lock_guard guard(sharedMutex());
    // The old manager goes back to the caller, so if this was its last reference its destructor,
    // which waits for operations, runs after the mutex is released.
    return std::exchange(sharedSlot(), std::move(manager));
}

void BKNetworkManager::setPerformNetworkCompletionsOnMainThread(bool onMain) {
    completionsOnMainThread = onMain;
}

// The answer depends on the calling thread, so addOperation asks while still on the adding thread.
// Without the main-thread setting, that thread has to run its loop to receive its deliveries.
std::shared_ptr<pf::RunLoop> BKNetworkManager::threadForFinishingNetworkCommands() {
    return completionsOnMainThread ? pf::RunLoop::main() : pf::RunLoop::current();
}

BKNetworkManager::BKNetworkManager() {
    // The thread's body captures nothing of the manager, so it can finish its loop while the
    // manager is being destroyed.
    thread_ = pf::Thread::create("betaKitNetworkRunLoopThread", [] {
        std::shared_ptr<pf::RunLoop> loop = pf::Thread::current()->runLoop();
        loop->run();
        // Messages queued before the stop hold their senders.
        while (loop->runOnce(0)) {
        }
    });
    thread_->start();
    // Armed now, from the moment the manager exists; it fires on the network thread.
    unsentDataTimer_ =
        thread_->runLoop()->scheduleTimer(kResendInterval, true, [this] { checkForUnsentData(); });
}

BKNetworkManager::~BKNetworkManager() {
    networkQueue_.cancelAllOperations();
    logQueue_.cancelAllOperations();
    // A cancelled operation finishes on the network thread. Until it has, its queue holds it
    // (and itself): stopping the thread first would leave both behind for good. Nothing of
    // the finish needs another thread, so waiting here cannot block it.
    if (pf::Thread::current() != thread_) {
        // A suspended queue starts nothing, so the waits below could last forever if a queue was
        // left suspended.
        networkQueue_.setSuspended(false);
        logQueue_.setSuspended(false);
        logQueue_.waitUntilAllOperationsAreFinished();
        networkQueue_.waitUntilAllOperationsAreFinished();
    }
    thread_->runLoop()->stop();
    // The last reference may go on the network thread itself, inside a finish it observed.
    if (pf::Thread::current() != thread_) {
        // A thread cannot join itself, hence the test above.
        thread_->join();
    }
    if (unsentDataTimer_) {
        unsentDataTimer_->invalidate();
    }
}

void BKNetworkManager::addEventOperation(const std::shared_ptr<BKRunLoopOperation>& operation,
                                         std::shared_ptr<void> target, BKFinishedAction action) {
    if (!operation->runLoopThread()) {
        operation->setRunLoopThread(thread_);
    }
    addOperation(operation, networkQueue_, std::move(target), std::move(action));
}

// The order matters: the transfer is counted, the delivery recorded and the observer attached
// before the operation is queued, because it may finish on another thread at once. The manager
// must be owned by a shared_ptr; otherwise the weak pointer is empty and nothing is counted or
// delivered.
void BKNetworkManager::addOperation(const std::shared_ptr<BKRunLoopOperation>& operation,
                                    pf::OperationQueue& queue, std::shared_ptr<void> target,
                                    BKFinishedAction action) {
    // Queues are compared by address; operations on the log queue do not touch the transfer count.
    bool eventQueue = &queue == &networkQueue_;
    std::weak_ptr<BKNetworkManager> weak = weak_from_this();
    {
        std::lock_guard guard(lock_);
        if (eventQueue) {
            pf::RunLoop::main()->perform([weak] {
                if (auto manager = weak.lock()) {
                    manager->incrementRunningNetworkTransferCount();
                }
            });
        }
        // Without an action there is no entry, and operationFinished then has nothing to hand
        // over.
        if (action) {
            running_[operation.get()] = {std::move(target), std::move(action),
                                         threadForFinishingNetworkCommands()};
        }
    }
    // The observer has to remove itself, but its token exists only once addObserver returns. The
    // shared holder is filled in before the operation is queued, so the token is there when the
    // finish comes.
    auto token = std::make_shared<BKKeyValueObserving::Token>();
    // Weak because the operation holds this observer; a strong pointer would make a cycle that
    // keeps the operation alive.
    std::weak_ptr<BKRunLoopOperation> weakOperation = operation;
    *token = operation->addObserver(
        "isFinished", [weak, weakOperation, token, eventQueue](std::string_view, bool didChange) {
            std::shared_ptr<BKRunLoopOperation> finished = weakOperation.lock();
            std::shared_ptr<BKNetworkManager> manager = weak.lock();
            if (!didChange || !finished) {
                return;
            }
            finished->removeObserver(*token);
            if (manager) {
                manager->operationFinished(finished, eventQueue);
            }
        });
    queue.addOperation(operation);
}

// Runs on whichever thread reports the finish and only passes messages on. The entry stays in
// running_ until operationDone, so cancelOperation can still stop a delivery already under way.
// The message holds the operation, which keeps the address used as its key from being reused.
void BKNetworkManager::operationFinished(const std::shared_ptr<BKRunLoopOperation>& operation,
                                         bool eventQueue) {
    std::weak_ptr<BKNetworkManager> weak = weak_from_this();
    {
        std::lock_guard guard(lock_);
        auto found = running_.find(operation.get());
        if (found != running_.end() && found->second.thread) {
            found->second.thread->perform([weak, operation] {
                if (auto manager = weak.lock()) {
                    manager->operationDone(operation);
                }
            });
        }
    }
    // Also done for cancelled operations, since each one added to the event queue was counted.
    if (eventQueue) {
        pf::RunLoop::main()->perform([weak] {
            if (auto manager = weak.lock()) {
                manager->decrementRunningNetworkTransferCount();
            }
        });
    }
}

void BKNetworkManager::operationDone(const std::shared_ptr<BKRunLoopOperation>& operation) {
    // The action runs under the lock, which is recursive: it may add further operations.
    std::lock_guard guard(lock_);
    auto found = running_.find(operation.get());
    // The entry is gone when cancelOperation removed it after the message was sent.
    if (found == running_.end()) {
        return;
    }
    // Moved out and erased before the action runs, so the action can change running_, even by
    // adding this same operation again.
    Delivery delivery = std::move(found->second);
    running_.erase(found);
    // Catches an operation that was cancelled directly rather than through cancelOperation.
    if (delivery.action && !operation->isCancelled()) {
        delivery.action(operation);
    }
}

void BKNetworkManager::cancelOperation(const std::shared_ptr<BKRunLoopOperation>& operation) {
    // Called before the lock is taken, because a finish it sets off needs lock_ too, perhaps on
    // another thread.
    operation->cancel();
    std::lock_guard guard(lock_);
    running_.erase(operation.get());
}

// Looks at the event queue only and passes over operations that are not HTTP ones.
bool BKNetworkManager::hashInUse(uint64_t hash) const {
    for (const std::shared_ptr<pf::Operation>& operation : networkQueue_.operations()) {
        auto http = std::dynamic_pointer_cast<BKHTTPOperation>(operation);
        if (http && http->hash() == hash) {
            return true;
        }
    }
    return false;
}

// Observers hear of "networkInUse" only when it really changes: a count going 0, 1, 2, 1, 0
// notifies them at the first step and the last.
void BKNetworkManager::incrementRunningNetworkTransferCount() {
    if (runningNetworkTransferCount_ == 0) {
        willChangeValueForKey("networkInUse");
        ++runningNetworkTransferCount_;
        didChangeValueForKey("networkInUse");
    } else {
        ++runningNetworkTransferCount_;
    }
}

void BKNetworkManager::decrementRunningNetworkTransferCount() {
    if (runningNetworkTransferCount_ == 1) {
        willChangeValueForKey("networkInUse");
        --runningNetworkTransferCount_;
        // At zero the count stays put, as an unsigned value would wrap round to 4294967295.
        didChangeValueForKey("networkInUse");
    } else if (runningNetworkTransferCount_ > 0) {
        --runningNetworkTransferCount_;
    }
}

bool BKNetworkManager::networkInUse() const {
    return runningNetworkTransferCount_ != 0;
}

bool BKNetworkManager::hasQueuedItems() const {
    return networkQueue_.operationCount() > 0;
}

void BKNetworkManager::setResendFinishedAction(std::shared_ptr<void> target,
                                               BKFinishedAction action) {
    // Target and action change together under the lock, so a resend pass never pairs an old target
    // with a new action.
    std::lock_guard guard(lock_);
    resendTarget_ = std::move(target);
    resendAction_ = std::move(action);
}

void BKNetworkManager::checkForUnsentData() {
    // A tick keeps the manager alive while it runs. Should its owner let go meanwhile, the
    // last reference goes on the main thread, where the destructor waits for what the tick
    // queued; on the network thread it could not.
    std::shared_ptr<BKNetworkManager> self = weak_from_this().lock();
    if (!self) {
        return;
    }
    BKMsgPackDeserializer deserializer(BKServiceAddresses::cachePath());
    runCheckForDataOnDeserializer(deserializer);
    pf::RunLoop::main()->perform([self = std::move(self)] {});
}

void BKNetworkManager::runCheckForDataOnDeserializer(BKDeserializer& deserializer) {
    // Set before getData, so the reader has the manager at hand while it reads.
    deserializer.setNetworkManager(this);
    if (!deserializer.getData()) {
        return;
    }
    // The kind of reader decides the kind of post: MessagePack for BKMsgPackDeserializer, JSON for
    // the rest.
    bool msgPack = dynamic_cast<BKMsgPackDeserializer*>(&deserializer) != nullptr;
    auto post = [msgPack](const pf::URL& url, const std::string& payload) {
        return msgPack ? BKHTTPOperation::forMsgPackPost(url, payload)
                       : BKHTTPOperation::forJSONPost(url, payload);
    };
    // Copied once, so the whole pass reports to one target even if setResendFinishedAction is
    // called meanwhile. In a timer pass the actions run on the network thread, unless completions
    // are set to the main one.
    std::shared_ptr<void> target;
    BKFinishedAction action;
    {
        std::lock_guard guard(lock_);
        target = resendTarget_;
        action = resendAction_;
    }
    for (const std::string& payload : deserializer.eventDataArray()) {
        // A payload for which no operation could be made is skipped, and the pass goes on.
        if (auto operation = post(BKServiceAddresses::postURL(), payload)) {
            addEventOperation(operation, target, action);
        }
    }
    for (const std::string& payload : deserializer.answerDataArray()) {
        if (auto operation = post(BKServiceAddresses::answersURL(), payload)) {
            addEventOperation(operation, target, action);
        }
    }
}

// Waits for operations to finish, not for their actions, which arrive later through run loops. Do
// not call it on the network thread: operations given that thread need it to finish.
void BKNetworkManager::flush() {
    increasePriority();
    logQueue_.waitUntilAllOperationsAreFinished();
    networkQueue_.waitUntilAllOperationsAreFinished();
    returnPriority();
}

void BKNetworkManager::flushLogs() {
    increasePriority();
    // Keeps waiting events from starting while the logs go out. The queue is running again
    // afterwards, even if it was suspended before the call.
    networkQueue_.setSuspended(true);
    logQueue_.waitUntilAllOperationsAreFinished();
    networkQueue_.setSuspended(false);
    returnPriority();
}

void BKNetworkManager::increasePriority() {
    std::lock_guard guard(lock_);
    // A negative value means nothing is saved, so repeated calls keep the first value and a single
    // returnPriority ends them all.
    if (savedPriority_ < 0) {
        savedPriority_ = 0.3;  // the network thread's nominal priority
    }
}

void BKNetworkManager::returnPriority() {
    std::lock_guard guard(lock_);
    savedPriority_ = -1.0;
}

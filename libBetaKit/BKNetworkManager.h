// BKNetworkManager: the kit's one road to its service. It owns the network thread
// "betaKitNetworkRunLoopThread", the event queue (4 at a time) and the log queue (1 at a
// time), delivers each finished operation to its caller's action on the caller's chosen
// thread, counts running transfers on the main thread ("networkInUse") and every 30 seconds
// posts again the payload files that failed posts left behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "libBetaKit/BKHTTPOperation.h"
#include "libBetaKit/BKKeyValueObserving.h"
#include "libBetaKit/BKSerializedOperationQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Thread.h"

class BKDeserializer;

// What the caller is told when its operation finished (never when it was cancelled). The
// operation's error and responseBody tell how it went.
using BKFinishedAction = std::function<void(const std::shared_ptr<BKRunLoopOperation>&)>;

class BKNetworkManager : public BKKeyValueObserving,
                         public std::enable_shared_from_this<BKNetworkManager> {
  public:
    static constexpr double kResendInterval = 30.0;

    // The process's manager, made on first use.
    static std::shared_ptr<BKNetworkManager> sharedNetworkManager();
    // The shared manager when one exists; never makes one.
    static std::shared_ptr<BKNetworkManager> existingShared();
    // Installs `manager` as the shared one (tests give each case a fresh one); returns the one
    // before. nullptr makes the next use create a new one.
    static std::shared_ptr<BKNetworkManager> setShared(std::shared_ptr<BKNetworkManager> manager);

    // Deliveries go to the main run loop when set, else to the run loop of the adding thread.
    static void setPerformNetworkCompletionsOnMainThread(bool onMain);
    static std::shared_ptr<pf::RunLoop> threadForFinishingNetworkCommands();

    BKNetworkManager();
    // Cancels the operations still queued and waits until each has finished (none is
    // delivered), then stops the thread and its timer.
    ~BKNetworkManager();
    BKNetworkManager(const BKNetworkManager&) = delete;
    BKNetworkManager& operator=(const BKNetworkManager&) = delete;

    // Runs `operation` on the event queue, on the network thread unless it has a thread of its
    // own; `action` (if any) gets it when it finished. `target` is kept alive until then.
    void addEventOperation(const std::shared_ptr<BKRunLoopOperation>& operation,
                           std::shared_ptr<void> target, BKFinishedAction action);
    void addOperation(const std::shared_ptr<BKRunLoopOperation>& operation,
                      pf::OperationQueue& queue, std::shared_ptr<void> target,
                      BKFinishedAction action);
    // Cancels and forgets the caller: nothing is delivered.
    void cancelOperation(const std::shared_ptr<BKRunLoopOperation>& operation);
    // True while an operation of the event queue carries this hash.
    bool hashInUse(uint64_t hash) const;

    // The resend timer's work, and one pass with a given pending-payload reader.
    void checkForUnsentData();
    void runCheckForDataOnDeserializer(BKDeserializer& deserializer);
    // Where resent posts report (the session controller); none by default.
    void setResendFinishedAction(std::shared_ptr<void> target, BKFinishedAction action);

    // Waits until the log queue, then the event queue, are empty.
    void flush();
    // Holds the event queue while the log queue empties.
    void flushLogs();
    // Thread priorities do not apply here; the saved value is kept for symmetry.
    void increasePriority();
    void returnPriority();

    bool networkInUse() const;
    bool hasQueuedItems() const;
    const std::shared_ptr<pf::Thread>& networkRunLoopThread() const { return thread_; }
    BKSerializedOperationQueue& networkQueue() { return networkQueue_; }
    BKSerializedOperationQueue& logQueue() { return logQueue_; }

  private:
    struct Delivery {
        std::shared_ptr<void> target;
        BKFinishedAction action;
        std::shared_ptr<pf::RunLoop> thread;
    };
    void operationFinished(const std::shared_ptr<BKRunLoopOperation>& operation, bool eventQueue);
    void operationDone(const std::shared_ptr<BKRunLoopOperation>& operation);
    void incrementRunningNetworkTransferCount();
    void decrementRunningNetworkTransferCount();

    BKSerializedOperationQueue networkQueue_{"event.queue", 4};
    BKSerializedOperationQueue logQueue_{"log.queue", 1};
    mutable std::recursive_mutex lock_;
    std::map<const BKRunLoopOperation*, Delivery> running_;
    std::shared_ptr<void> resendTarget_;
    BKFinishedAction resendAction_;
    std::atomic<uint32_t> runningNetworkTransferCount_{0};  // changed on the main thread only
    double savedPriority_ = -1.0;
    std::shared_ptr<pf::Thread> thread_;
    std::shared_ptr<pf::RunLoopTimer> unsentDataTimer_;
};

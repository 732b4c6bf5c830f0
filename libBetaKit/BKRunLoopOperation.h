// BKRunLoopOperation: a concurrent operation whose work runs on a chosen thread's run loop
// (the main thread's by default): ready, executing, finished, in that order only; cancelling
// a running one finishes it there with the cancelled error.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "libBetaKit/BKKeyValueObserving.h"
#include "platform/dispatch/Operation.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Error.h"

inline constexpr const char* kBKCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr int64_t kBKUserCancelledError = 3072;
inline constexpr const char* kBKDefaultRunLoopMode = "kCFRunLoopDefaultMode";

class BKRunLoopOperation : public pf::Operation, public BKKeyValueObserving {
  public:
    enum State : int32_t { kStateReady = 0, kStateExecuting = 1, kStateFinished = 2 };
    static constexpr uint32_t kInvalidBackgroundTask = UINT32_MAX;

    BKRunLoopOperation() = default;

    void start() override;
    void cancel() override;
    bool isConcurrent() const { return true; }
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return state() == kStateExecuting; }
    bool isFinished() const override { return state() == kStateFinished; }

    int32_t state() const;
    // Moves the state forward; any other move is a programming error that stops the process.
    void setState(int32_t newState);

    // Ends the operation, keeping the first error it finishes with. Only on the actual run-loop
    // thread; ignored elsewhere.
    void finishWithError(std::optional<pf::Error> error);

    std::shared_ptr<pf::Thread> runLoopThread() const;
    void setRunLoopThread(std::shared_ptr<pf::Thread> thread);
    std::set<std::string> runLoopModes() const;
    void setRunLoopModes(std::set<std::string> modes);
    std::optional<pf::Error> error() const;
    uint32_t bgTask() const { return kInvalidBackgroundTask; }  // no background tasks here

    // The run loop of runLoopThread, or the main run loop without one.
    std::shared_ptr<pf::RunLoop> actualRunLoop() const;
    std::set<std::string> actualRunLoopModes() const;
    bool isActualRunLoopThread() const;

  protected:
    // Both run on the actual run-loop thread.
    virtual void operationDidStart() {}
    virtual void operationWillFinish() {}
    void startOnRunLoopThread();
    void cancelOnRunLoopThread();

    // The operation's own lock, for state and cancel bookkeeping.
    std::recursive_mutex& lock() const { return lock_; }

  private:
    std::shared_ptr<BKRunLoopOperation> self();
    void performOnRunLoop(void (BKRunLoopOperation::*step)());

    mutable std::recursive_mutex lock_;
    int32_t state_ = kStateReady;
    bool startClaimed_ = false;
    std::shared_ptr<pf::Thread> runLoopThread_;
    std::set<std::string> runLoopModes_;
    std::optional<pf::Error> error_;
};

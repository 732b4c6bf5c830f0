// Start, cancel and finish of the kit's run-loop operations.
#include "libBetaKit/BKRunLoopOperation.h"

#include "libBetaKit/BKRaise.h"

namespace {

pf::Error cancelledError() {
    return pf::Error(kBKCocoaErrorDomain, kBKUserCancelledError, "The operation was cancelled.");
}

}  // namespace

// Works only while a shared_ptr owns the operation; one on the stack cannot be started.
std::shared_ptr<BKRunLoopOperation> BKRunLoopOperation::self() {
    return std::static_pointer_cast<BKRunLoopOperation>(shared_from_this());
}

void BKRunLoopOperation::performOnRunLoop(void (BKRunLoopOperation::*step)()) {
    // The block holds the operation, so a caller may drop it while the step is on its way.
    actualRunLoop()->perform([operation = self(), step] { (operation.get()->*step)(); });
}

void BKRunLoopOperation::start() {
    {
        std::lock_guard guard(lock_);
        // The claim is taken under the lock because the state changes only later, in setState. Two
        // threads could otherwise both see ready, and the second setState would stop the process.
        if (state_ != kStateReady || startClaimed_) {
            return;
        }
        startClaimed_ = true;
    }
    // Must come before the step is queued, since startOnRunLoopThread returns unless the state is
    // executing.
    setState(kStateExecuting);
    performOnRunLoop(&BKRunLoopOperation::startOnRunLoopThread);
}

void BKRunLoopOperation::startOnRunLoopThread() {
    if (!isActualRunLoopThread() || state() != kStateExecuting) {
        return;
    }
    // An operation cancelled before this step finishes with the error, and operationDidStart does
    // not run.
    if (isCancelled()) {
        finishWithError(cancelledError());
    } else {
        operationDidStart();
    }
}

void BKRunLoopOperation::cancel() {
    bool wasCancelled;
    int32_t current;
    {
        std::lock_guard guard(lock_);
        // The old flag, the new flag and the state are taken under one lock. If the state is still
        // ready, no step is queued here, because startOnRunLoopThread will find the flag.
        wasCancelled = isCancelled();
        pf::Operation::cancel();
        current = state_;
    }
    if (!wasCancelled && current == kStateExecuting) {
        performOnRunLoop(&BKRunLoopOperation::cancelOnRunLoopThread);
    }
}

void BKRunLoopOperation::cancelOnRunLoopThread() {
    // The work may have finished while this step was queued; the state test then drops it.
    if (isActualRunLoopThread() && state() == kStateExecuting) {
        finishWithError(cancelledError());
    }
}

void BKRunLoopOperation::finishWithError(std::optional<pf::Error> error) {
    if (!isActualRunLoopThread() || state() == kStateFinished) {
        return;  // a late callback cannot finish twice
    }
    // Whoever is told of the finish may drop the last other reference meanwhile.
    std::shared_ptr<BKRunLoopOperation> keepAlive = self();
    {
        std::lock_guard guard(lock_);
        // The first error stays, and finishing without one does not clear it.
        if (!error_ && error) {
            error_ = std::move(error);
        }
    }
    // The hook runs while the state is still executing and the error is already readable.
    operationWillFinish();
    setState(kStateFinished);
}

int32_t BKRunLoopOperation::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

void BKRunLoopOperation::setState(int32_t newState) {
    int32_t old;
    {
        std::lock_guard guard(lock_);
        old = state_;
    }
    // Staying put is refused too: executing to executing compares 1 <= 1 and stops the process.
    if (newState <= old) {
        BKRaise(kBKInternalInconsistencyException,
                "BKRunLoopOperation state may only move forward (from " + std::to_string(old) +
                    " to " + std::to_string(newState) + ")");
    }
    if (newState == kStateFinished && !isActualRunLoopThread()) {
        return;
    }
    // Observers and the queue hear of the change without the operation's lock held, so that
    // they may ask the operation about itself from any thread.
    bool executingChanges = old == kStateExecuting || newState == kStateExecuting;
    // Starting announces only isExecuting. Finishing a running operation announces both keys, with
    // the isFinished pair nested inside, and the state is stored between the "will" and "did"
    // calls.
    if (executingChanges) {
        willChangeValueForKey("isExecuting");
    }
    if (newState == kStateFinished) {
        willChangeValueForKey("isFinished");
    }
    {
        std::lock_guard guard(lock_);
        state_ = newState;
    }
    if (newState == kStateFinished) {
        didChangeValueForKey("isFinished");
    }
    if (executingChanges) {
        didChangeValueForKey("isExecuting");
    }
    stateDidChange();
}

std::shared_ptr<pf::Thread> BKRunLoopOperation::runLoopThread() const {
    std::lock_guard guard(lock_);
    return runLoopThread_;
}

void BKRunLoopOperation::setRunLoopThread(std::shared_ptr<pf::Thread> thread) {
    std::lock_guard guard(lock_);
    runLoopThread_ = std::move(thread);
}

std::set<std::string> BKRunLoopOperation::runLoopModes() const {
    std::lock_guard guard(lock_);
    return runLoopModes_;
}

void BKRunLoopOperation::setRunLoopModes(std::set<std::string> modes) {
    std::lock_guard guard(lock_);
    runLoopModes_ = std::move(modes);
}

std::optional<pf::Error> BKRunLoopOperation::error() const {
    std::lock_guard guard(lock_);
    return error_;
}

std::shared_ptr<pf::RunLoop> BKRunLoopOperation::actualRunLoop() const {
    // A copy taken under the lock, so the thread object lives through the lookup even if another
    // thread replaces it.
    std::shared_ptr<pf::Thread> thread = runLoopThread();
    return thread ? thread->runLoop() : pf::RunLoop::main();
}

std::set<std::string> BKRunLoopOperation::actualRunLoopModes() const {
    std::set<std::string> modes = runLoopModes();
    // An empty set means none were chosen, so the answer always holds at least one mode.
    return modes.empty() ? std::set<std::string>{kBKDefaultRunLoopMode} : modes;
}

bool BKRunLoopOperation::isActualRunLoopThread() const {
    return actualRunLoop()->isCurrent();
}

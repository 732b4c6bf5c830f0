/*
 * Turns the stages of an operation into calls on one delegate and one block per stage, the
 * delegate first. Start, finish and failure go through onMainThread, while the coming finish is
 * reported directly on the caller's thread. mutex_ guards the fields, which may be set on one
 * thread and read on another.
 */
#include "screens/browse/PVKit/PVOperation.h"

#include <memory>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Thread.h"

void PVOperation::setDelegate(PVOperationDelegate* delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

int PVOperation::tag() const {
    std::lock_guard lock(mutex_);
    return tag_;
}

void PVOperation::setTag(int tag) {
    std::lock_guard lock(mutex_);
    tag_ = tag;
}

std::optional<pf::Error> PVOperation::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void PVOperation::setDidStartBlock(Block block) {
    std::lock_guard lock(mutex_);
    didStartBlock_ = std::move(block);
}

void PVOperation::setDidFinishBlock(Block block) {
    std::lock_guard lock(mutex_);
    didFinishBlock_ = std::move(block);
}

void PVOperation::setWillFinishBlock(Block block) {
    std::lock_guard lock(mutex_);
    willFinishBlock_ = std::move(block);
}

void PVOperation::setDidFailWithErrorBlock(ErrorBlock block) {
    std::lock_guard lock(mutex_);
    didFailWithErrorBlock_ = std::move(block);
}

void PVOperation::onMainThread(std::function<void(PVOperation&)> report) {
    // A caller already on the main thread gets the report before this returns; any other caller
    // goes on without waiting for it.
    if (pf::isMainThread()) {
        report(*this);
        return;
    }
    // The queued report keeps the operation alive until it has run.
    auto self = std::static_pointer_cast<PVOperation>(shared_from_this());
    pf::DispatchQueue::main()->async([self, report = std::move(report)] { report(*self); });
}

void PVOperation::operationDidStart() {
    onMainThread([](PVOperation& op) {
        // Delegate and block are read when the report runs, not when it was queued, so a change
        // made in between takes effect. The lock is released before the calls because mutex_ is
        // not recursive: a handler that called tag() or setDelegate() would otherwise deadlock.
        std::unique_lock lock(op.mutex_);
        PVOperationDelegate* delegate = op.delegate_;
        Block block = op.didStartBlock_;
        lock.unlock();
        if (delegate)
            delegate->operationDidStart(op);
        if (block)
            block(op);
    });
}

void PVOperation::operationDidFinish() {
    onMainThread([](PVOperation& op) {
        std::unique_lock lock(op.mutex_);
        PVOperationDelegate* delegate = op.delegate_;
        Block block = op.didFinishBlock_;
        lock.unlock();
        if (delegate)
            delegate->operationDidFinish(op);
        if (block)
            block(op);
    });
}

void PVOperation::operationDidFailWithError(const pf::Error& error) {
    {
        std::lock_guard lock(mutex_);
        // Set before the report is queued, so lastError() already answers when the handlers run.
        lastError_ = error;
    }
    onMainThread([error](PVOperation& op) {
        std::unique_lock lock(op.mutex_);
        PVOperationDelegate* delegate = op.delegate_;
        ErrorBlock block = op.didFailWithErrorBlock_;
        lock.unlock();
        if (delegate)
            delegate->operationDidFail(op, error);
        if (block)
            block(op, error);
    });
}

void PVOperation::operationWillFinish() {
    // Runs to completion before returning, so what the handlers prepare here is ready before the
    // caller goes on to report the finish.
    std::unique_lock lock(mutex_);
    PVOperationDelegate* delegate = delegate_;
    Block block = willFinishBlock_;
    lock.unlock();
    if (delegate)
        delegate->operationWillFinish(*this);
    if (block)
        block(*this);
}

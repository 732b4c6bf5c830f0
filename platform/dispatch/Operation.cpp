/*
 * Takes a unit of work from Ready through Executing to Finished and tells listeners and waiters
 * about it. start() and cancel() change the state under mutex_, then call stateDidChange()
 * unlocked, which handles the finish and calls the state listeners. A dependency carries such a
 * listener for its dependent, so a change in one operation travels on to those waiting for it.
 * Callbacks run on the thread that made the change.
 */
#include "platform/dispatch/Operation.h"

#include <algorithm>

#include "platform/dispatch/WorkerPool.h"

namespace pf {

void Operation::start() {
    bool cancelled;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Ready) {
            return;
        }
        cancelled = cancelled_;
        // Leaving Ready under the same lock as the check lets only one of several concurrent
        // start() calls go on. An operation cancelled before this point goes straight to Finished
        // without running main().
        state_ = cancelled ? State::Finished : State::Executing;
    }
    stateDidChange();
    if (cancelled) {
        return;
    }
    main();
    {
        std::lock_guard lock(mutex_);
        state_ = State::Finished;
    }
    stateDidChange();
}

void Operation::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            return;
        }
        // Only a flag: a main() already running is not interrupted and has to check isCancelled()
        // itself.
        cancelled_ = true;
    }
    stateDidChange();  // a cancelled operation is ready, so its queue can start and drop it
}

bool Operation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool Operation::isExecuting() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Executing;
}

bool Operation::isFinished() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Finished;
}

bool Operation::isReady() const {
    std::vector<std::shared_ptr<Operation>> dependencies;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            return true;
        }
        // Copied so that isFinished() of the others, which takes their locks, runs without this
        // one held. With no dependencies all_of is true, so the operation is ready.
        dependencies = dependencies_;
    }
    return std::all_of(dependencies.begin(), dependencies.end(),
                       [](const auto& dependency) { return dependency->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
    if (!operation || operation.get() == this) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        dependencies_.push_back(operation);
    }
    // The listener holds the dependent weakly, since the dependent already holds the dependency
    // strongly and a strong capture would form a cycle. It may run at once, inside this call, and
    // lock mutex_, which is why the lock above has ended.
    operation->addStateListener([weak = weak_from_this()] {
        if (auto dependent = weak.lock()) {
            dependent->stateDidChange();
        }
    });
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_;
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    // Set it before the operation finishes: stateDidChange() takes the block only while
    // finishHandled_ is false.
    completion_ = std::move(block);
}

void Operation::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    if (finishHandled_) {
        return;
    }
    BlockingScope blocking;
    finishedCondition_.wait(lock, [this] { return finishHandled_; });
}

void Operation::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::string Operation::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void Operation::addStateListener(std::function<void()> listener) {
    bool finished;
    {
        std::lock_guard lock(mutex_);
        listeners_.push_back(listener);
        finished = finishHandled_;
    }
    if (finished) {
        listener();  // already done: the listener must not wait for a change that never comes
    }
}

bool Operation::markEnqueued() {
    std::lock_guard lock(mutex_);
    // Check and set share one lock, so of two callers enqueueing the same operation just one gets
    // true.
    if (enqueued_ || state_ != State::Ready) {
        return false;
    }
    enqueued_ = true;
    return true;
}

void Operation::stateDidChange() {
    // isFinished() may be overridden and take the subclass's own lock; call it unlocked.
    const bool finished = isFinished();
    std::function<void()> completion;
    bool finishing = false;
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(mutex_);
        if (finished && !finishHandled_) {
            finishing = true;
            // Moved out under the lock, so a given block runs at most once even when two threads
            // report the finish.
            completion = std::move(completion_);
            completion_ = nullptr;
        }
        listeners = listeners_;
    }
    if (finishing) {
        if (completion) {
            completion();
        }
        std::lock_guard lock(mutex_);
        finishHandled_ = true;
        finishedCondition_.notify_all();
    }
    for (auto& listener : listeners) {
        listener();
    }
}

void BlockOperation::main() {
    if (block_) {
        block_();
        block_ = nullptr;
    }
}

}  // namespace pf

#pragma once
// A unit of work for an OperationQueue: cancellable, with dependencies, a completion block
// and waitUntilFinished. Synchronous operations override main(). Asynchronous ones override
// start(), isExecuting(), isFinished() and isAsynchronous(), and call stateDidChange() after
// each change of their own state.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pf {

class Operation : public std::enable_shared_from_this<Operation> {
  public:
    Operation() = default;
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Runs the operation on the calling thread: main() unless cancelled, then finished.
    // Starting an operation that already started does nothing.
    virtual void start();
    virtual void main() {}
    // Sets the cancelled flag; the work reads isCancelled() and stops early on its own.
    virtual void cancel();

    virtual bool isCancelled() const;
    virtual bool isExecuting() const;
    virtual bool isFinished() const;
    // True once every dependency has finished, or when cancelled.
    virtual bool isReady() const;
    virtual bool isAsynchronous() const { return false; }

    // This operation waits until `operation` has finished.
    void addDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    // Runs once, on the thread that finishes the operation, before waiters are released.
    void setCompletionBlock(std::function<void()> block);
    // Blocks until the operation has finished and its completion block has run.
    void waitUntilFinished();

    void setName(std::string name);
    std::string name() const;

  protected:
    // Tells the queue, dependent operations and waiters to look at the state again.
    void stateDidChange();

  private:
    friend class OperationQueue;
    enum class State { Ready, Executing, Finished };

    void addStateListener(std::function<void()> listener);
    bool markEnqueued();

    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    State state_ = State::Ready;
    bool cancelled_ = false;
    bool enqueued_ = false;
    bool finishHandled_ = false;
    std::function<void()> completion_;
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::vector<std::function<void()>> listeners_;
    std::string name_;
};

// An operation that runs one block.
class BlockOperation : public Operation {
  public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    void main() override;

  private:
    std::function<void()> block_;
};

}  // namespace pf

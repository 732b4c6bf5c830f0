#pragma once
// The small shared pool of threads behind the global queues, serial queues and operation
// queues. It keeps about one running thread per core and adds one while a worker waits in
// a blocking call of this library, so work that waits on other queued work cannot starve.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace pf {

enum class QueuePriority { High = 0, Default = 1, Low = 2, Background = 3 };

class WorkerPool {
  public:
    static WorkerPool& shared();

    // Runs `task` on a pool thread; tasks of higher priority start first, equal ones in order.
    void submit(QueuePriority priority, std::function<void()> task);

    // True once the process has begun to exit; no new task starts after that.
    bool isExiting();

    std::size_t threadCount();

    // True on the pool's own threads.
    static bool isWorkerThread();

  private:
    friend class BlockingScope;
    WorkerPool();
    void spawnLocked();
    void workerMain();
    void willBlock();
    void didUnblock();
    void shutDown();
    void resetInForkedChild();
    std::function<void()> popLocked();
    bool hasTasksLocked() const;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::function<void()>> tasks_[4];
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::size_t wakeups_ = 0;   // idle workers told to wake, not yet awake
    std::size_t starting_ = 0;  // spawned workers not yet running
    std::size_t running_ = 0;   // running a task and not blocked
    std::size_t busy_ = 0;      // running a task, blocked or not
    std::size_t softLimit_;
    bool exiting_ = false;
};

// Marks the current thread as waiting in a blocking call for its lifetime, so the pool may
// start another worker. Harmless on threads that are not pool workers.
class BlockingScope {
  public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

  private:
    bool active_;
};

}  // namespace pf

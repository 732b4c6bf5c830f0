#include "platform/dispatch/WorkerPool.h"

#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace pf {

namespace {

// Enough headroom for work that waits on other work; beyond it tasks just queue.
constexpr std::size_t kHardLimit = 64;
constexpr auto kIdleExit = std::chrono::seconds(5);
// How long exit waits for running tasks to end before letting the process go.
constexpr auto kExitGrace = std::chrono::seconds(2);

thread_local bool tIsWorker = false;
thread_local int tBlockDepth = 0;

}  // namespace

WorkerPool& WorkerPool::shared() {
    // Never destroyed: detached workers may still touch it while the process exits.
    static WorkerPool* pool = [] {
        auto* created = new WorkerPool;
        std::atexit([] { WorkerPool::shared().shutDown(); });
        // A forked child (a death test, say) has none of the parent's workers.
        ::pthread_atfork([] { WorkerPool::shared().mutex_.lock(); },
                         [] { WorkerPool::shared().mutex_.unlock(); },
                         [] { WorkerPool::shared().resetInForkedChild(); });
        return created;
    }();
    return *pool;
}

WorkerPool::WorkerPool()
    : softLimit_(std::max<std::size_t>(4, std::thread::hardware_concurrency())) {}

void WorkerPool::submit(QueuePriority priority, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (exiting_) {
        return;
    }
    tasks_[static_cast<int>(priority)].push_back(std::move(task));
    if (idle_ > wakeups_) {
        ++wakeups_;
        wake_.notify_one();
    } else if (running_ + wakeups_ + starting_ < softLimit_) {
        spawnLocked();
    }
}

bool WorkerPool::isExiting() {
    std::lock_guard lock(mutex_);
    return exiting_;
}

bool WorkerPool::isWorkerThread() {
    return tIsWorker;
}

std::size_t WorkerPool::threadCount() {
    std::lock_guard lock(mutex_);
    return threads_;
}

void WorkerPool::spawnLocked() {
    if (threads_ >= kHardLimit) {
        return;
    }
    ++threads_;
    ++starting_;
    // Workers serve the never-destroyed process-wide pool; at exit shutDown() waits a while for
    // their tasks.
    std::thread([this] { workerMain(); }).detach();
}

bool WorkerPool::hasTasksLocked() const {
    return std::any_of(std::begin(tasks_), std::end(tasks_),
                       [](const auto& queue) { return !queue.empty(); });
}

std::function<void()> WorkerPool::popLocked() {
    for (auto& queue : tasks_) {
        if (!queue.empty()) {
            auto task = std::move(queue.front());
            queue.pop_front();
            return task;
        }
    }
    return nullptr;
}

void WorkerPool::workerMain() {
    tIsWorker = true;
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
        if (exiting_) {
            break;
        }
        if (auto task = popLocked()) {
            ++running_;
            ++busy_;
            lock.unlock();
            task();
            task = nullptr;  // captured state goes away outside the lock
            lock.lock();
            --running_;
            --busy_;
            if (exiting_) {
                drained_.notify_all();
            }
            continue;
        }
        ++idle_;
        bool woken = wake_.wait_for(lock, kIdleExit, [this] { return wakeups_ > 0 || exiting_; });
        --idle_;
        if (woken && wakeups_ > 0) {
            --wakeups_;
        } else if (!woken && !hasTasksLocked()) {
            break;
        }
    }
    --threads_;
}

void WorkerPool::willBlock() {
    std::lock_guard lock(mutex_);
    --running_;
    if (!hasTasksLocked()) {
        return;
    }
    if (idle_ > wakeups_) {
        ++wakeups_;
        wake_.notify_one();
    } else if (running_ + wakeups_ + starting_ < softLimit_) {
        spawnLocked();
    }
}

void WorkerPool::didUnblock() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void WorkerPool::resetInForkedChild() {
    threads_ = idle_ = wakeups_ = starting_ = running_ = busy_ = 0;
    tIsWorker = false;
    mutex_.unlock();
}

void WorkerPool::shutDown() {
    std::unique_lock lock(mutex_);
    exiting_ = true;
    wake_.notify_all();
    // Let tasks that are running finish before static objects they may use are destroyed.
    const std::size_t self = tIsWorker ? 1 : 0;
    drained_.wait_for(lock, kExitGrace, [&] { return busy_ <= self; });
}

BlockingScope::BlockingScope() : active_(tIsWorker && tBlockDepth++ == 0) {
    if (active_) {
        WorkerPool::shared().willBlock();
    }
}

BlockingScope::~BlockingScope() {
    if (tIsWorker) {
        --tBlockDepth;
    }
    if (active_) {
        WorkerPool::shared().didUnblock();
    }
}

}  // namespace pf

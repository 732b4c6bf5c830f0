#include "platform/dispatch/DispatchQueue.h"

#include <algorithm>
#include <vector>

#include "platform/dispatch/Fatal.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Thread.h"

namespace pf {

namespace {

// Serial queues drained per turn before the pool thread goes back for other work.
constexpr int kDrainBatch = 64;

// The queues whose blocks the calling thread is running, innermost last.
thread_local std::vector<const DispatchQueue*> tQueueStack;

// Runs with `queue` as the thread's only current queue, for blocks run on behalf of a queue.
class OnlyQueue {
  public:
    explicit OnlyQueue(const DispatchQueue* queue) : saved_(std::move(tQueueStack)) {
        tQueueStack = {queue};
    }
    ~OnlyQueue() { tQueueStack = std::move(saved_); }
    OnlyQueue(const OnlyQueue&) = delete;
    OnlyQueue& operator=(const OnlyQueue&) = delete;

  private:
    std::vector<const DispatchQueue*> saved_;
};

class CurrentQueue {
  public:
    explicit CurrentQueue(const DispatchQueue* queue) { tQueueStack.push_back(queue); }
    ~CurrentQueue() { tQueueStack.pop_back(); }
    CurrentQueue(const CurrentQueue&) = delete;
    CurrentQueue& operator=(const CurrentQueue&) = delete;
};

const char* priorityName(QueuePriority priority) {
    switch (priority) {
        case QueuePriority::High:
            return "high";
        case QueuePriority::Default:
            return "default";
        case QueuePriority::Low:
            return "low";
        case QueuePriority::Background:
            return "background";
    }
    return "default";
}

}  // namespace

DispatchQueue::DispatchQueue(Kind kind, std::string label, QueuePriority priority)
    : kind_(kind), label_(std::move(label)), priority_(priority) {}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    // Never destroyed: blocks may still be posted to it while the process exits.
    static auto* queue = new std::shared_ptr<DispatchQueue>(
        std::make_shared<DispatchQueue>(Kind::Main, "main", QueuePriority::High));
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(QueuePriority priority) {
    static auto* queues = [] {
        auto* made = new std::vector<std::shared_ptr<DispatchQueue>>;
        for (auto p : {QueuePriority::High, QueuePriority::Default, QueuePriority::Low,
                       QueuePriority::Background}) {
            made->push_back(std::make_shared<DispatchQueue>(
                Kind::Global, std::string("global.") + priorityName(p), p));
        }
        return made;
    }();
    return (*queues)[static_cast<int>(priority)];
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label, QueuePriority priority) {
    return std::make_shared<DispatchQueue>(Kind::Serial, std::move(label), priority);
}

bool DispatchQueue::isCurrent() const {
    if (kind_ == Kind::Main) {
        return isMainThread();
    }
    return std::find(tQueueStack.begin(), tQueueStack.end(), this) != tQueueStack.end();
}

void DispatchQueue::async(Block block) {
    switch (kind_) {
        case Kind::Main:
            RunLoop::main()->perform(std::move(block));
            return;
        case Kind::Global:
            WorkerPool::shared().submit(priority_,
                                        [self = shared_from_this(), block = std::move(block)] {
                                            CurrentQueue current(self.get());
                                            block();
                                        });
            return;
        case Kind::Serial: {
            std::lock_guard lock(mutex_);
            items_.push_back(Item{std::move(block), nullptr});
            if (!owned_) {
                owned_ = true;
                submitDrainLocked();
            }
            return;
        }
    }
}

void DispatchQueue::submitDrainLocked() {
    drainPending_ = true;
    // The pending drain keeps the queue alive while it has work, whoever else holds it.
    WorkerPool::shared().submit(
        priority_,
        [self = shared_from_this(), generation = drainGeneration_] { self->drain(generation); });
    granted_.notify_all();
}

void DispatchQueue::drain(std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    if (generation != drainGeneration_) {
        return;  // a waiting sync caller ran this drain itself
    }
    drainPending_ = false;
    drainLocked(lock);
}

void DispatchQueue::drainLocked(std::unique_lock<std::mutex>& lock) {
    // Only this queue counts as current while its blocks run, whichever thread runs them.
    OnlyQueue current(this);
    for (int done = 0; done < kDrainBatch; ++done) {
        if (items_.empty()) {
            owned_ = false;
            return;
        }
        Item item = std::move(items_.front());
        items_.pop_front();
        if (item.ticket) {
            // A sync caller is waiting: the queue passes to it until its block returns.
            item.ticket->granted = true;
            granted_.notify_all();
            return;
        }
        lock.unlock();
        item.block();
        item.block = nullptr;
        lock.lock();
    }
    if (items_.empty()) {
        owned_ = false;
    } else {
        submitDrainLocked();
    }
}

void DispatchQueue::releaseAfterSync() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
        owned_ = false;
    } else {
        submitDrainLocked();
    }
}

void DispatchQueue::sync(const Block& block) {
    if (isCurrent()) {
        dispatchFatal("DispatchQueue::sync onto the queue \"" + label_ +
                      "\" from a block running on it would deadlock");
    }
    switch (kind_) {
        case Kind::Main:
            syncOnMain(block);
            return;
        case Kind::Global: {
            CurrentQueue current(this);
            block();
            return;
        }
        case Kind::Serial: {
            acquireForSync();
            struct Release {
                DispatchQueue* queue;
                ~Release() { queue->releaseAfterSync(); }
            } release{this};
            CurrentQueue current(this);
            block();
            return;
        }
    }
}

void DispatchQueue::syncOnMain(const Block& block) {
    std::mutex mutex;
    std::condition_variable doneCondition;
    bool done = false;
    RunLoop::main()->perform([&] {
        block();
        std::lock_guard lock(mutex);
        done = true;
        doneCondition.notify_all();
    });
    BlockingScope blocking;
    std::unique_lock lock(mutex);
    doneCondition.wait(lock, [&] { return done; });
}

void DispatchQueue::acquireForSync() {
    std::unique_lock lock(mutex_);
    if (!owned_) {
        owned_ = true;
        return;
    }
    SyncTicket ticket;
    items_.push_back(Item{nullptr, &ticket});
    // On a pool thread, waiting for a worker to start the queued drain could wait for ever
    // when every worker is waiting too: run it here instead. So may any caller once the
    // process exits and the pool takes no more work.
    const bool mayDrain = WorkerPool::isWorkerThread() || WorkerPool::shared().isExiting();
    while (!ticket.granted) {
        if (mayDrain && drainPending_) {
            ++drainGeneration_;
            drainPending_ = false;
            drainLocked(lock);
            continue;
        }
        BlockingScope blocking;
        granted_.wait(lock, [&] { return ticket.granted || (mayDrain && drainPending_); });
    }
}

Clock::TimerRef DispatchQueue::after(double seconds, Block block) {
    auto timer = std::make_shared<Clock::Timer>();
    timer->queued_ = std::move(block);
    // Weak: the timer holds this work, and the clock holds the timer until its deadline.
    std::weak_ptr<Clock::Timer> weak = timer;
    timer->fire_ = [self = shared_from_this(), weak] {
        if (auto queued = weak.lock()) {
            self->async([queued] {
                // Claimed on the queue itself, so a cancel() made there meanwhile still holds.
                if (Block block = queued->claimQueued()) {
                    block();
                }
            });
        }
    };
    Clock::scheduleTimerAfter(seconds, timer);
    return timer;
}

}  // namespace pf

#pragma once
// Queues of blocks: the main queue (drained by the main run loop), serial queues with labels
// and the global concurrent queues at four priorities, all but the main queue sharing one
// pool of threads. Delayed blocks go through pf::Clock, so a manual clock drives them.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/WorkerPool.h"

namespace pf {

using Block = std::function<void()>;

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
  public:
    enum class Kind { Main, Serial, Global };

    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global(QueuePriority priority = QueuePriority::Default);
    // A new serial queue: its blocks run one at a time, in the order they were queued.
    static std::shared_ptr<DispatchQueue> serial(std::string label,
                                                 QueuePriority priority = QueuePriority::Default);

    // Queues `block` and returns at once.
    void async(Block block);
    // Runs `block` on this queue and waits for it. Calling it from a block already running on
    // this queue (directly or through nested sync calls) would deadlock: it stops the process.
    void sync(const Block& block);
    // Queues `block` after `seconds` of pf::Clock time. Cancel the returned timer to drop it:
    // a cancel() made on this queue stops the block even when its time has come already.
    Clock::TimerRef after(double seconds, Block block);

    // True when the caller runs on this queue: inside one of its blocks (or a sync onto it);
    // for the main queue, on the main thread.
    bool isCurrent() const;

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }
    QueuePriority priority() const { return priority_; }

    DispatchQueue(Kind kind, std::string label, QueuePriority priority);
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

  private:
    struct SyncTicket {
        bool granted = false;
    };
    struct Item {
        Block block;
        SyncTicket* ticket = nullptr;
    };

    void drain(std::uint64_t generation);
    // Runs queued blocks in order until the queue is empty, passes to a sync caller, or a
    // batch is done (then a new drain is submitted).
    void drainLocked(std::unique_lock<std::mutex>& lock);
    void submitDrainLocked();
    void releaseAfterSync();
    void syncOnMain(const Block& block);
    // Waits until a serial queue is this caller's to run a block on.
    void acquireForSync();

    const Kind kind_;
    const std::string label_;
    const QueuePriority priority_;

    // Serial queues only. `owned` while a pool thread drains or a sync caller runs a block.
    std::mutex mutex_;
    std::condition_variable granted_;
    std::deque<Item> items_;
    bool owned_ = false;
    // A drain is queued on the pool but not started. A sync caller on a pool thread runs it
    // itself instead of waiting for a free worker, and bumps the generation so the queued
    // one does nothing.
    bool drainPending_ = false;
    std::uint64_t drainGeneration_ = 0;
};

// Runs `block` exactly once per flag, even when called from several threads at once.
using OnceFlag = std::once_flag;
template <typename Callable>
void once(OnceFlag& flag, Callable&& block) {
    std::call_once(flag, std::forward<Callable>(block));
}

}  // namespace pf

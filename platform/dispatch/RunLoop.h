#pragma once

#include <poll.h>
// A thread's event loop: runs blocks posted from any thread in order, watches file
// descriptors and fires timers (through pf::Clock). It sleeps in poll() on an eventfd, so a
// post, a registered descriptor or stop() wakes it. The main run loop belongs to the
// process's initial thread.

#include <sys/types.h>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"

namespace pf {

class RunLoop;

// A one-shot or repeating timer firing on a run loop. invalidate() stops it and releases its block.
class RunLoopTimer {
  public:
    void invalidate();
    bool isValid() const;

  private:
    friend class RunLoop;
    struct State;
    explicit RunLoopTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    static void arm(const std::shared_ptr<State>& state, double deadline);
    std::shared_ptr<State> state_;
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
  public:
    using SourceId = std::uint64_t;

    // The run loop of the main (initial) thread.
    static std::shared_ptr<RunLoop> main();
    // The calling thread's run loop, made on first use.
    static std::shared_ptr<RunLoop> current();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Queues `block` to run on this loop's thread after the blocks queued before it. Any thread.
    void perform(std::function<void()> block);

    // One pass, on the loop's own thread: runs the blocks queued when it starts and the
    // callbacks of ready descriptors. When nothing is ready it waits up to `timeoutSeconds`
    // (real time) for something to arrive. Returns true when anything ran.
    bool runOnce(double timeoutSeconds = 0);
    // Runs passes until stop() is called.
    void run();
    // Makes run() return after its current pass. Any thread.
    void stop();
    // Runs passes until `condition` holds (true) or `timeoutSeconds` of real time pass (false).
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);

    // Calls `callback(revents)` on this loop when poll() reports `events` on `fd`.
    SourceId addSource(int fd, short events, std::function<void(short revents)> callback);
    void removeSource(SourceId id);

    // Fires `block` on this loop after `interval` seconds of pf::Clock time, and again every
    // `interval` when `repeats`, until invalidated.
    std::shared_ptr<RunLoopTimer> scheduleTimer(double interval, bool repeats,
                                                std::function<void()> block);

    // The descriptors a pass polls, with their events: the wake-up eventfd first, then the
    // registered sources. Another event loop that hosts this one watches them and calls
    // runOnce(0) when one is ready; adding or removing a source wakes the loop, so the host
    // learns of changes there.
    std::vector<std::pair<int, short>> descriptors() const;

    // True on the thread that owns this loop.
    bool isCurrent() const;
    // Interrupts a wait in poll() without queuing anything. Any thread.
    void wakeUp();

  private:
    struct Source {
        SourceId id;
        int fd;
        short events;
        std::function<void(short)> callback;
        bool removed = false;
    };

    friend class Thread;
    static constexpr pid_t kMainThreadOwner = -1;
    explicit RunLoop(pid_t owner);
    void bindOwner(pid_t owner) { owner_ = owner; }
    void requireOwner(const char* operation) const;
    void drainWakeFd();
    // Waits in poll() for the wake descriptor and the sources (not at all when `count` blocks
    // are queued); the blocks queued by then are counted into `count`.
    std::vector<pollfd> waitForEvents(const std::vector<std::shared_ptr<Source>>& sources,
                                      double timeoutSeconds, std::size_t& count);
    bool runBlocks(std::size_t count);
    bool runSources(const std::vector<std::shared_ptr<Source>>& sources,
                    const std::vector<pollfd>& fds);

    std::atomic<pid_t> owner_;  // 0 until a pf::Thread starts
    int wakeFd_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> blocks_;
    std::vector<std::shared_ptr<Source>> sources_;
    SourceId nextSourceId_ = 1;
    std::atomic<bool> stopped_{false};
};

}  // namespace pf

/*
 * Runs one thread's posted blocks, descriptor callbacks and timers in passes. perform() queues a
 * block and signals an eventfd; runOnce() notes the block count and the sources, polls, then runs
 * the blocks before the source callbacks. Timers take no separate step in a pass: the clock fires
 * them and they post a block through perform(). The loop's mutex is released before posted blocks
 * and callbacks run, so these may post again or add and remove sources.
 */
#include "platform/dispatch/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/dispatch/Fatal.h"
#include "platform/dispatch/Thread.h"
#include "platform/dispatch/WorkerPool.h"

namespace pf {

namespace {

thread_local std::shared_ptr<RunLoop> tCurrentLoop;

}  // namespace

// Shared by the timer handle, the clock's entry and the posted block, so dropping the handle does
// not stop the timer. The mutex matters because invalidate() may run on another thread than the
// loop's.
struct RunLoopTimer::State {
    std::mutex mutex;
    bool valid = true;
    double interval = 0;
    bool repeats = false;
    std::shared_ptr<std::function<void()>> block;
    std::weak_ptr<RunLoop> loop;
    Clock::TimerRef pending;
};

void RunLoopTimer::invalidate() {
    // Declared before the lock so that it is destroyed after the unlock: releasing the block can
    // run destructors of captured objects, and those may call back into this timer.
    std::shared_ptr<std::function<void()>> block;
    std::lock_guard lock(state_->mutex);
    state_->valid = false;
    if (state_->pending) {
        state_->pending->cancel();
        state_->pending = nullptr;
    }
    block = std::move(state_->block);
}

bool RunLoopTimer::isValid() const {
    std::lock_guard lock(state_->mutex);
    return state_->valid;
}

void RunLoopTimer::arm(const std::shared_ptr<State>& state, double deadline) {
    // The clock's entry keeps the timer alive until it fires or is invalidated.
    auto fire = [state, deadline] {
        auto loop = state->loop.lock();
        if (!loop) {
            return;
        }
        // The clock's callback only posts; validity is checked later on the loop's thread, so
        // invalidating a timer that has fired but not yet run still suppresses it.
        loop->perform([state, deadline] {
            std::shared_ptr<std::function<void()>> block;
            {
                std::lock_guard lock(state->mutex);
                if (!state->valid) {
                    return;
                }
                // The local reference keeps the function alive while it runs unlocked, so the
                // block can invalidate its own timer. That is also why validity is checked again
                // afterwards.
                block = state->block;
            }
            (*block)();
            std::lock_guard lock(state->mutex);
            if (!state->valid) {
                return;
            }
            if (!state->repeats) {
                state->valid = false;
                state->block = nullptr;
                state->pending = nullptr;
                return;
            }
            // Fires missed while the loop was busy are skipped, as they would pile up otherwise.
            double next = deadline + state->interval;
            double now = Clock::uptime();
            if (next <= now) {
                // Counting from the old deadline keeps fires on the original grid. With deadline
                // 10, interval 2 and now 15, next starts at 12 and moves by ceil(3 / 2) * 2 to 16.
                // With now 16 it also lands on 16, which is not in the future, so the step below
                // makes it 18.
                next += std::ceil((now - next) / state->interval) * state->interval;
                if (next <= now) {
                    next += state->interval;
                }
            }
            state->pending = nullptr;
            arm(state, next);
        });
    };
    // Called with state->mutex held by the caller or before the state is shared.
    state->pending = Clock::schedule(deadline, std::move(fire));
}

std::shared_ptr<RunLoop> RunLoop::main() {
    // Never destroyed: other threads may post to it while the process exits.
    static auto* loop =
        new std::shared_ptr<RunLoop>(std::shared_ptr<RunLoop>(new RunLoop(kMainThreadOwner)));
    return *loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
    // Checked first because the main loop is shared by the whole process and is owned through a
    // marker value, not a thread id.
    if (isMainThread()) {
        return main();
    }
    if (!tCurrentLoop) {
        if (auto thread = Thread::current()) {
            // A pf::Thread already has a loop, to which others may have posted before it started;
            // a second one here would leave those blocks unrun.
            tCurrentLoop = thread->runLoop();
        } else {
            tCurrentLoop = std::shared_ptr<RunLoop>(new RunLoop(currentThreadId()));
        }
    }
    return tCurrentLoop;
}

RunLoop::RunLoop(pid_t owner) : owner_(owner), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ < 0) {
        dispatchFatal("RunLoop: cannot create its eventfd");
    }
}

RunLoop::~RunLoop() {
    ::close(wakeFd_);
}

void RunLoop::requireOwner(const char* operation) const {
    if (!isCurrent()) {
        dispatchFatal(std::string("RunLoop::") + operation +
                      " called from a thread that does not own the run loop");
    }
}

bool RunLoop::isCurrent() const {
    // The main loop follows the initial thread, also into a forked child.
    pid_t owner = owner_;
    // An owner of 0, before a pf::Thread has started, matches no thread, since kernel thread ids
    // are positive.
    return owner == kMainThreadOwner ? isMainThread() : currentThreadId() == owner;
}

void RunLoop::perform(std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        // The block must be queued before the wake-up. In the other order the loop could drain the
        // signal, count no block and go back to sleep with this one pending.
        blocks_.push_back(std::move(block));
    }
    wakeUp();
}

void RunLoop::wakeUp() {
    std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing is lost when this write fails.
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void RunLoop::drainWakeFd() {
    std::uint64_t value;
    // One read resets the counter to zero however many wake-ups were added, and the non-blocking
    // descriptor makes it return at once when there were none.
    [[maybe_unused]] auto read = ::read(wakeFd_, &value, sizeof value);
}

bool RunLoop::runOnce(double timeoutSeconds) {
    requireOwner("runOnce");
    std::size_t count;
    std::vector<std::shared_ptr<Source>> sources;
    {
        std::lock_guard lock(mutex_);
        // Fixing the count bounds the pass: a block that posts itself again runs in a later pass
        // and cannot starve the sources.
        count = blocks_.size();
        sources = sources_;
    }
    std::vector<pollfd> fds = waitForEvents(sources, timeoutSeconds, count);
    bool ranBlocks = runBlocks(count);
    bool ranSources = runSources(sources, fds);
    return ranBlocks || ranSources;
}

std::vector<pollfd> RunLoop::waitForEvents(const std::vector<std::shared_ptr<Source>>& sources,
                                           double timeoutSeconds, std::size_t& count) {
    std::vector<pollfd> fds;
    fds.reserve(sources.size() + 1);
    fds.push_back({wakeFd_, POLLIN, 0});
    for (auto& source : sources) {
        fds.push_back({source->fd, source->events, 0});
    }
    int timeoutMs = 0;
    if (count == 0 && timeoutSeconds > 0) {
        // Rounding up turns 0.0004 s into 1 ms instead of 0, which would make a caller's loop
        // spin. Timeouts too large for an int of milliseconds, infinity included, become -1, an
        // unlimited wait.
        timeoutMs = timeoutSeconds >= std::numeric_limits<int>::max() / 1000.0
                        ? -1
                        : static_cast<int>(std::ceil(timeoutSeconds * 1000.0));
    }
    int ready;
    if (timeoutMs != 0) {
        BlockingScope blocking;
        ready = ::poll(fds.data(), fds.size(), timeoutMs);
    } else {
        ready = ::poll(fds.data(), fds.size(), 0);
    }
    if (ready < 0) {
        if (errno != EINTR) {
            dispatchFatal("RunLoop: poll failed");
        }
        // After an interrupted poll no descriptor counts as ready, but blocks counted earlier
        // still run. A pending wake-up stays in the eventfd for the next pass.
        for (auto& fd : fds) {
            fd.revents = 0;
        }
    }
    if (fds[0].revents & POLLIN) {
        // Blocks queued since the count was taken may have signalled what is drained here:
        // they run in this pass, since a host loop waits for the descriptor before the next.
        drainWakeFd();
        std::lock_guard lock(mutex_);
        count = blocks_.size();
    }
    return fds;
}

// Blocks are taken one at a time so that a nested runOnce() keeps the overall order.
bool RunLoop::runBlocks(std::size_t count) {
    bool ran = false;
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> block;
        {
            std::lock_guard lock(mutex_);
            // A nested runOnce() inside a block may have consumed part of this count already.
            if (blocks_.empty()) {
                break;
            }
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        block();
        ran = true;
    }
    return ran;
}

bool RunLoop::runSources(const std::vector<std::shared_ptr<Source>>& sources,
                         const std::vector<pollfd>& fds) {
    bool ran = false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Offset by one because entry 0 is the wake-up descriptor.
        short revents = fds[i + 1].revents;
        if (revents == 0) {
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            // The pass works on a copy of the source list, so a source removed by an earlier block
            // or callback is still in it; the flag keeps its callback from running.
            if (sources[i]->removed) {
                continue;
            }
        }
        sources[i]->callback(revents);
        ran = true;
    }
    return ran;
}

void RunLoop::run() {
    requireOwner("run");
    // The exchange consumes the request: a stop() made before run() makes it return without a
    // pass, and the next run() starts afresh.
    while (!stopped_.exchange(false)) {
        runOnce(std::numeric_limits<double>::infinity());
    }
}

void RunLoop::stop() {
    stopped_ = true;
    wakeUp();
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    requireOwner("runUntil");
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(timeoutSeconds));
    // Short waits, because other threads may make the condition true without posting here.
    constexpr double kSlice = 0.005;
    for (;;) {
        if (condition()) {
            return true;
        }
        auto left = std::chrono::duration<double>(deadline - Steady::now()).count();
        if (left <= 0) {
            // One last check, since the condition may have become true during the final wait.
            return condition();
        }
        runOnce(left < kSlice ? left : kSlice);
    }
}

RunLoop::SourceId RunLoop::addSource(int fd, short events, std::function<void(short)> callback) {
    SourceId id;
    {
        std::lock_guard lock(mutex_);
        id = nextSourceId_++;
        sources_.push_back(std::make_shared<Source>(Source{id, fd, events, std::move(callback)}));
    }
    // A poll() in progress watches an older descriptor array; waking it lets the next pass include
    // this source.
    wakeUp();
    return id;
}

void RunLoop::removeSource(SourceId id) {
    // Outlives the lock, so if this is the last reference the callback is destroyed without the
    // mutex held.
    std::shared_ptr<Source> removed;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sources_.begin(); it != sources_.end(); ++it) {
            if ((*it)->id == id) {
                removed = *it;
                removed->removed = true;
                sources_.erase(it);
                break;
            }
        }
    }
    wakeUp();
}

std::vector<std::pair<int, short>> RunLoop::descriptors() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<int, short>> result{{wakeFd_, POLLIN}};
    for (const auto& source : sources_) {
        result.emplace_back(source->fd, source->events);
    }
    return result;
}

std::shared_ptr<RunLoopTimer> RunLoop::scheduleTimer(double interval, bool repeats,
                                                     std::function<void()> block) {
    auto state = std::make_shared<RunLoopTimer::State>();
    state->interval = interval > 0 ? interval : 0;
    // A zero or negative interval fires once at most, since rearming divides by the interval.
    state->repeats = repeats && interval > 0;
    state->block = std::make_shared<std::function<void()>>(std::move(block));
    state->loop = weak_from_this();
    {
        std::lock_guard lock(state->mutex);
        RunLoopTimer::arm(state, Clock::uptime() + state->interval);
    }
    return std::shared_ptr<RunLoopTimer>(new RunLoopTimer(state));
}

}  // namespace pf

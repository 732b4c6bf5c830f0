/*
 * Requests, runs and the destructor meet in one shared State behind a lock. A request is folded
 * into a pending run, noted for after the current one, run inline, or posted to the queue. Both
 * ways of running end in `finishRun`, which reopens the throttle and places a noted request. A
 * posted block owns the State, so it can still check `discarded` once the throttle is gone.
 */
#include "VLCore/Model/VLBlockThrottle.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/Error.h"

struct VLBlockThrottle::State : std::enable_shared_from_this<State> {
    std::shared_ptr<pf::DispatchQueue> dispatchQueue;
    double timeInterval;
    std::function<void()> workBlock;

    // Re-entrant: the work block runs under it when run inline and may request work again.
    mutable std::recursive_mutex lock;
    bool isScheduled = false;
    bool isRunning = false;
    bool requestedWhileRunning = false;
    bool discarded = false;  // the throttle is gone
    pf::Clock::TimerRef pendingTimer;
    std::optional<pf::Date> lastRun;

    void scheduleWork() {
        std::lock_guard guard(lock);
        if (discarded) {
            return;
        }
        // Tested before `isScheduled`, which stays true until `finishRun`: in the other order a
        // request made during a run would be swallowed.
        if (isRunning) {
            // The run has already read what it works on; this request needs a run of its own.
            requestedWhileRunning = true;
            return;
        }
        if (isScheduled) {
            return;
        }
        isScheduled = true;

        double delay = 0;
        if (lastRun) {
            // With an interval of 5, a run that ended 2 seconds ago leaves a delay of 3; one that
            // ended 7 seconds ago gives -2, raised to 0.
            double sinceLastRun = pf::Date::now().timeIntervalSince(*lastRun);
            // Clamped above too, so a clock set backwards cannot hold the work for hours.
            delay = std::clamp(timeInterval - sinceLastRun, 0.0, std::max(timeInterval, 0.0));
        }
        if (delay == 0 && dispatchQueue->isCurrent()) {
            run();
            return;
        }
        auto block = [self = shared_from_this()] {
            {
                // Held for the flags only, not for the work block, so other threads can note
                // requests during a posted run. The `discarded` test covers blocks posted without
                // a timer, which the destructor has no handle to cancel.
                std::lock_guard guard(self->lock);
                self->pendingTimer = nullptr;
                if (self->discarded) {
                    return;
                }
                self->isRunning = true;
            }
            self->workBlock();
            std::lock_guard guard(self->lock);
            self->finishRun();
        };
        if (delay == 0) {
            dispatchQueue->async(std::move(block));
        } else {
            // The lock is still held, so even a timer that fires at once clears `pendingTimer`
            // after this assignment, not before it.
            pendingTimer = dispatchQueue->after(delay, std::move(block));
        }
    }

    // Inline run, with the lock held.
    void run() {
        isRunning = true;
        workBlock();
        finishRun();
    }

    void finishRun() {
        // Needs the lock. Flags and time are set before `scheduleWork` is called again, or that
        // call would return early or measure from an older run.
        isRunning = false;
        isScheduled = false;
        lastRun = pf::Date::now();
        if (requestedWhileRunning) {
            requestedWhileRunning = false;
            scheduleWork();  // waits for the interval from the run that just ended
        }
    }
};

VLBlockThrottle::VLBlockThrottle(std::shared_ptr<pf::DispatchQueue> dispatchQueue,
                                 double workInterval, std::function<void()> workBlock) {
    PF_ASSERT_PARAM(dispatchQueue);
    PF_ASSERT_PARAM(workBlock);
    state_ = std::make_shared<State>();
    state_->dispatchQueue = std::move(dispatchQueue);
    state_->timeInterval = workInterval;
    state_->workBlock = std::move(workBlock);
}

VLBlockThrottle::~VLBlockThrottle() {
    std::lock_guard guard(state_->lock);
    state_->discarded = true;
    if (state_->pendingTimer) {
        state_->pendingTimer->cancel();
        state_->pendingTimer = nullptr;
    }
}

void VLBlockThrottle::scheduleWork() {
    state_->scheduleWork();
}

std::optional<pf::Date> VLBlockThrottle::lastRun() const {
    std::lock_guard guard(state_->lock);
    return state_->lastRun;
}

void VLBlockThrottle::setLastRun(std::optional<pf::Date> lastRun) {
    std::lock_guard guard(state_->lock);
    // Affects later requests only; a timer already set keeps its delay. With nullopt the next
    // request counts as a first one.
    state_->lastRun = lastRun;
}

bool VLBlockThrottle::isScheduled() const {
    std::lock_guard guard(state_->lock);
    return state_->isScheduled;
}

const std::shared_ptr<pf::DispatchQueue>& VLBlockThrottle::dispatchQueue() const {
    // Read without the lock: the queue, like the interval, is set in the constructor and not
    // changed afterwards.
    return state_->dispatchQueue;
}

double VLBlockThrottle::timeInterval() const {
    return state_->timeInterval;
}

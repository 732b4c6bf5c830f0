// sleepFor and the sleep observer of a manual clock.
#include "platform/dispatch/ClockSleep.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/dispatch/Clock.h"

namespace pf {

namespace {

struct SleepObserver {
    std::mutex mutex;
    // Held weakly: registering an observer does not keep the clock alive, and once the clock is
    // gone sleepFor gets null here and skips the observer.
    std::weak_ptr<ManualClock> clock;
    std::function<void(double)> observer;
};

SleepObserver& sleepObserver() {
    static SleepObserver* state = new SleepObserver;  // sleepers may run past static teardown
    return *state;
}

}  // namespace

void sleepFor(double seconds) {
    if (!Clock::isManual()) {
        // Zero or less returns at once on the real clock; on a manual clock the observer is told
        // of such a sleep too.
        if (seconds > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
        return;
    }
    // Copied under the lock but called after its release, because an observer that calls
    // setSleepObserver or sleepFor would otherwise deadlock on the same mutex.
    std::function<void(double)> observer;
    {
        SleepObserver& state = sleepObserver();
        std::lock_guard lock(state.mutex);
        auto clock = state.clock.lock();
        if (clock && clock == Clock::installed()) {
            observer = state.observer;
        }
    }
    if (observer) {
        observer(seconds);
    }
    std::this_thread::yield();
}

void setSleepObserver(const std::shared_ptr<ManualClock>& clock,
                      std::function<void(double seconds)> observer) {
    SleepObserver& state = sleepObserver();
    std::lock_guard lock(state.mutex);
    state.clock = clock;
    state.observer = std::move(observer);
}

}  // namespace pf

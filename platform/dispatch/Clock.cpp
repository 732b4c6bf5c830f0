/*
 * Supplies wall time, uptime, boot time and one-shot timers, from the system or from a clock that
 * moves only when told to. Calls that read time or schedule ask currentManual() first and
 * otherwise use RealClock. A timer waits in the chosen clock's map, ordered by deadline; once due
 * it is taken out, and claim() settles under the timer's own mutex whether it still fires. Both
 * clocks release their own mutex before running the work, so that work can read the time or
 * schedule more timers.
 */
#include "platform/dispatch/Clock.h"

#include <pthread.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace pf {

// Also succeeds after claim() has left the timer queued, until claimQueued() takes the rest.
// Returns false once the timer has fired or was cancelled before.
bool Clock::Timer::cancel() {
    std::function<void()> fire;
    std::function<void()> queued;
    std::lock_guard lock(mutex_);
    if (state_ != kPending && state_ != kQueued) {
        return false;
    }
    state_ = kCancelled;
    // Destroyed after the lock is released, on this thread.
    fire = std::move(fire_);
    queued = std::move(queued_);
    return true;
}

bool Clock::Timer::isCancelled() const {
    std::lock_guard lock(mutex_);
    return state_ == kCancelled;
}

// The check and the change of state share one lock, so the work is handed out at most once. A
// timer with queued work becomes kQueued and can still be cancelled; one without is kFired at
// once.
std::function<void()> Clock::Timer::claim() {
    std::lock_guard lock(mutex_);
    if (state_ != kPending) {
        return nullptr;
    }
    state_ = queued_ ? kQueued : kFired;
    return std::move(fire_);
}

std::function<void()> Clock::Timer::claimQueued() {
    std::lock_guard lock(mutex_);
    if (state_ != kQueued) {
        return nullptr;
    }
    state_ = kFired;
    return std::move(queued_);
}

// Leaves the state alone: a later claim() of a pending timer yields an empty function, which
// fireIfPending() skips. The locals come before the lock, so the work is destroyed after it is
// released.
void Clock::Timer::releaseWork() {
    std::function<void()> fire;
    std::function<void()> queued;
    std::lock_guard lock(mutex_);
    fire = std::move(fire_);
    queued = std::move(queued_);
}

void Clock::fireIfPending(const TimerRef& timer) {
    if (std::function<void()> fire = timer->claim()) {
        fire();
    }
}

namespace {

// The kernel's random identifier of this boot: 36 characters, made afresh at every boot.
std::optional<std::string> readBootID() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!std::getline(file, id) || id.size() != 36) {
        return std::nullopt;
    }
    return id;
}

std::string newManualBootID() {
    static std::atomic<std::uint64_t> boots{0};
    return "manual-boot-" + std::to_string(++boots);
}

}  // namespace

// The system clock, with one lazily started thread that fires timers at their deadlines.
class RealClock : public Clock {
  public:
    static RealClock& shared() {
        // Never destroyed: the timer thread may still be waiting while the process exits.
        static RealClock* clock = [] {
            // The prepare handler takes the mutex so that the child copies the timer map in a
            // consistent state; parent and child each unlock it after the fork.
            auto* created = new RealClock;
            // A forked child has no timer thread; the next timer starts one.
            ::pthread_atfork([] { RealClock::shared().mutex_.lock(); },
                             [] { RealClock::shared().mutex_.unlock(); },
                             [] {
                                 RealClock::shared().threadStarted_ = false;
                                 RealClock::shared().mutex_.unlock();
                             });
            return created;
        }();
        return *clock;
    }

    double wallTime() override {
        using namespace std::chrono;
        auto sinceEpoch = duration<double>(system_clock::now().time_since_epoch()).count();
        return sinceEpoch - kSecondsFromUnixEpochToReferenceDate;
    }

    double monotonicTime() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    std::optional<BootInstant> bootTime() override {
        // The identifier cannot change while the process lives; read it once.
        static const std::optional<std::string> bootID = readBootID();
        // CLOCK_BOOTTIME also counts time spent suspended, which the steady clock does not on
        // Linux. 12 s and 500000000 ns give 12.5.
        timespec now{};
        if (!bootID || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
            return std::nullopt;
        }
        return BootInstant{*bootID, static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9};
    }

  protected:
    void addTimer(double deadline, TimerRef timer) override {
        std::lock_guard lock(mutex_);
        // The sequence number keeps keys unique and makes timers with equal deadlines fire in the
        // order they were added.
        timers_.emplace(std::make_pair(deadline, sequence_++), std::move(timer));
        if (!threadStarted_) {
            threadStarted_ = true;
            // The real clock lives as long as the process, and so does its timer thread.
            std::thread([this] { runTimers(); }).detach();
        }
        wake_.notify_one();
    }

  private:
    void runTimers() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (timers_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = timers_.begin();
            // Deadlines are on the monotonicTime() scale, so wall clock changes do not move them.
            // After a wait the loop starts over, because the wake may be spurious or an earlier
            // timer may have arrived.
            double wait = first->first.first - monotonicTime();
            if (wait > 0) {
                wake_.wait_for(lock, std::chrono::duration<double>(wait));
                continue;
            }
            TimerRef timer = std::move(first->second);
            timers_.erase(first);
            // The work may schedule timers, and addTimer() takes this mutex. The reference is
            // dropped before locking again because destroying the work can run code that does the
            // same.
            lock.unlock();
            fireIfPending(timer);
            timer = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool threadStarted_ = false;
    std::uint64_t sequence_ = 0;
    std::map<std::pair<double, std::uint64_t>, TimerRef> timers_;
};

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<Clock> clock;
    std::atomic<bool> manual{false};
};

Installed& installedState() {
    static Installed* state = new Installed;
    return *state;
}

// The clock to use right now: nullptr means the real clock (the common, lock-free path).
std::shared_ptr<Clock> currentManual() {
    Installed& state = installedState();
    if (!state.manual.load(std::memory_order_acquire)) {
        return nullptr;
    }
    std::lock_guard lock(state.mutex);
    // The copy keeps the clock alive for the caller even if another thread replaces it. It is null
    // if the clock was removed after the flag was read; callers then use the real clock.
    return state.clock;
}

}  // namespace

double Clock::now() {
    if (auto clock = currentManual()) {
        return clock->wallTime();
    }
    return RealClock::shared().wallTime();
}

double Clock::uptime() {
    if (auto clock = currentManual()) {
        return clock->monotonicTime();
    }
    return RealClock::shared().monotonicTime();
}

std::optional<Clock::BootInstant> Clock::bootInstant() {
    if (auto clock = currentManual()) {
        return clock->bootTime();
    }
    return RealClock::shared().bootTime();
}

// The work is stored before the timer reaches a clock, which may fire it at once on another
// thread. A later install() does not move the timer to the new clock.
Clock::TimerRef Clock::schedule(double deadline, std::function<void()> fire) {
    auto timer = std::make_shared<Timer>();
    timer->fire_ = std::move(fire);
    if (auto clock = currentManual()) {
        clock->addTimer(deadline, timer);
    } else {
        static_cast<Clock&>(RealClock::shared()).addTimer(deadline, timer);
    }
    return timer;
}

Clock::TimerRef Clock::scheduleAfter(double seconds, std::function<void()> fire) {
    auto timer = std::make_shared<Timer>();
    timer->fire_ = std::move(fire);
    scheduleTimerAfter(seconds, timer);
    return timer;
}

void Clock::scheduleTimerAfter(double seconds, const TimerRef& timer) {
    // Read uptime and schedule on the same clock even if another thread swaps clocks meanwhile.
    if (auto clock = currentManual()) {
        clock->addTimer(clock->monotonicTime() + seconds, timer);
    } else {
        Clock& real = RealClock::shared();
        real.addTimer(real.monotonicTime() + seconds, timer);
    }
}

void Clock::install(std::shared_ptr<Clock> clock) {
    Installed& state = installedState();
    std::lock_guard lock(state.mutex);
    state.clock = std::move(clock);
    state.manual.store(state.clock != nullptr, std::memory_order_release);
}

// For the real clock the pointer is non-null but its use count is 0, so a weak_ptr made from it is
// expired from the start.
std::shared_ptr<Clock> Clock::installed() {
    if (auto clock = currentManual()) {
        return clock;
    }
    // The real clock lives for the whole process; hand it out without ownership.
    return std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &RealClock::shared());
}

bool Clock::isManual() {
    return installedState().manual.load(std::memory_order_acquire);
}

ManualClock::ManualClock() : ManualClock(RealClock::shared().wallTime()) {}

ManualClock::ManualClock(double startTime) : startWall_(startTime), bootID_(newManualBootID()) {}

// Steps the time to each due deadline before running its work. From 10, advance(5) aims for 15: a
// timer at 12 runs with the clock at 12, and if it schedules another 2 seconds on, that one runs
// at 14 in the same call. Negative seconds count as 0, which still fires overdue timers.
void ManualClock::advance(double seconds) {
    std::lock_guard advancing(advanceMutex_);
    std::unique_lock lock(mutex_);
    const double target = elapsed_ + (seconds > 0 ? seconds : 0);
    for (;;) {
        auto first = timers_.begin();
        if (first == timers_.end() || first->first.first > target) {
            break;
        }
        // A deadline already past when added must not turn the clock back.
        if (first->first.first > elapsed_) {
            elapsed_ = first->first.first;
        }
        TimerRef timer = std::move(first->second);
        timers_.erase(first);
        const bool ownThread = ownThread_;
        lock.unlock();
        if (ownThread) {
            // The work and what it holds end on that thread too, as with the real clock.
            std::thread([&timer] {
                fireIfPending(timer);
                timer = nullptr;
            }).join();
        } else {
            fireIfPending(timer);
            timer = nullptr;
        }
        lock.lock();
    }
    elapsed_ = target;
}

ManualClock::~ManualClock() {
    // The work of timers that never fired may hold what holds the timer: let it go with the
    // clock, as when the clock held the work itself.
    for (auto& [key, timer] : timers_) {
        timer->releaseWork();
    }
}

void ManualClock::setFiresOnOwnThread(bool ownThread) {
    std::lock_guard lock(mutex_);
    ownThread_ = ownThread;
}

// Cancelled timers stay in the map until their deadline comes up, so they are skipped here.
std::size_t ManualClock::pendingTimerCount() {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (auto& [key, timer] : timers_) {
        if (!timer->isCancelled()) {
            ++count;
        }
    }
    return count;
}

double ManualClock::wallTime() {
    std::lock_guard lock(mutex_);
    return startWall_ + elapsed_;
}

double ManualClock::monotonicTime() {
    std::lock_guard lock(mutex_);
    return elapsed_;
}

// Only the base moves; uptime and timer deadlines stay. With 30 seconds elapsed, setting 100 makes
// the base 70, and wallTime() gives 100.
void ManualClock::setWallTime(double time) {
    std::lock_guard lock(mutex_);
    startWall_ = time - elapsed_;
}

// Starts a new boot without touching uptime or pending timers. After reboot(5) at 40 elapsed
// seconds, bootTime() at 47 reports 5 + (47 - 40) = 12.
void ManualClock::reboot(double secondsSinceBoot) {
    std::lock_guard lock(mutex_);
    bootID_ = newManualBootID();
    bootStart_ = secondsSinceBoot;
    bootElapsed_ = elapsed_;
}

void ManualClock::loseBootTime() {
    std::lock_guard lock(mutex_);
    bootID_.reset();
}

std::optional<Clock::BootInstant> ManualClock::bootTime() {
    std::lock_guard lock(mutex_);
    if (!bootID_) {
        return std::nullopt;
    }
    return BootInstant{*bootID_, bootStart_ + (elapsed_ - bootElapsed_)};
}

void ManualClock::addTimer(double deadline, TimerRef timer) {
    std::lock_guard lock(mutex_);
    timers_.emplace(std::make_pair(deadline, sequence_++), std::move(timer));
}

ScopedManualClock::ScopedManualClock() : clock_(std::make_shared<ManualClock>()) {
    Clock::install(clock_);
}

ScopedManualClock::ScopedManualClock(double startTime)
    : clock_(std::make_shared<ManualClock>(startTime)) {
    Clock::install(clock_);
}

// Puts the real clock back, whatever was installed before this object.
ScopedManualClock::~ScopedManualClock() {
    Clock::install(nullptr);
}

}  // namespace pf

#pragma once
// The source of "now" and the driver of every timer and delayed block. The real clock
// unless a test installs a ManualClock, which then moves only when the test advances it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace pf {

// Seconds from 1970-01-01 to 2001-01-01 UTC, the origin of pf time.
inline constexpr double kSecondsFromUnixEpochToReferenceDate = 978307200.0;

class Clock {
  public:
    // A scheduled timer; cancel() it to keep it from firing.
    class Timer {
      public:
        // True when the timer's work had not run and now never will. It lets go of that work
        // here, on the caller's thread.
        bool cancel();
        bool isCancelled() const;

      private:
        friend class Clock;
        friend class ManualClock;
        friend class RealClock;
        friend class DispatchQueue;
        // pending -> fired, or queued for a queue's timer: the work to run at the deadline;
        // empty when cancelled or fired already.
        std::function<void()> claim();
        // queued -> fired: the queue's block, run on the queue; empty when cancelled meanwhile.
        std::function<void()> claimQueued();
        // Drops the work of a timer that will now never fire (its clock is gone).
        void releaseWork();
        enum State { kPending, kQueued, kFired, kCancelled };
        mutable std::mutex mutex_;
        State state_ = kPending;
        std::function<void()> fire_;
        // A queue's timer: the clock firing only queues this block, so a cancel() made after
        // the deadline but before the queue ran it still stops it.
        std::function<void()> queued_;
    };
    using TimerRef = std::shared_ptr<Timer>;

    virtual ~Clock() = default;

    // Wall time of the installed clock: seconds since 2001-01-01 UTC.
    static double now();
    // Monotonic seconds of the installed clock (any origin); deadlines are on this scale.
    static double uptime();

    // Where the machine's boot clock stands: which boot this is, and the seconds since it,
    // suspended time included. Unlike wall time it cannot be set back; it starts again at
    // each boot, so two readings compare only under the same boot identifier.
    struct BootInstant {
        std::string bootID;
        double seconds = 0;
        friend bool operator==(const BootInstant&, const BootInstant&) = default;
    };
    // nullopt when the installed clock cannot tell.
    static std::optional<BootInstant> bootInstant();
    // Calls `fire` once uptime() reaches `deadline`: on a timer thread for the real clock,
    // inside advance() for a manual clock (on a thread of its own when asked). Never touch
    // interface objects here: DispatchQueue::main()->after() or pf::afterOnMain() do that. Equal
    // deadlines fire in the order scheduled. `fire` must be quick: it usually posts a block to a
    // queue.
    static TimerRef schedule(double deadline, std::function<void()> fire);
    static TimerRef scheduleAfter(double seconds, std::function<void()> fire);

    // Makes `clock` the clock of the process; nullptr restores the real clock.
    static void install(std::shared_ptr<Clock> clock);
    static std::shared_ptr<Clock> installed();
    static bool isManual();

    virtual double wallTime() = 0;
    virtual double monotonicTime() = 0;
    virtual std::optional<BootInstant> bootTime() { return std::nullopt; }

  protected:
    virtual void addTimer(double deadline, TimerRef timer) = 0;
    static void fireIfPending(const TimerRef& timer);

  private:
    friend class DispatchQueue;
    // Schedules a timer whose work is already set.
    static void scheduleTimerAfter(double seconds, const TimerRef& timer);
};

// A clock for tests: time stands still until advance() moves it, firing due timers on the way.
class ManualClock : public Clock {
  public:
    // Starts at `startTime` (pf time); by default at the real time of creation.
    ManualClock();
    explicit ManualClock(double startTime);
    ~ManualClock() override;

    // Moves time forward by `seconds`, stepping to each due timer's deadline and firing the
    // timers in deadline order (timers scheduled while firing fire too when they are due).
    void advance(double seconds);
    // Fires the timers due at the current time without moving it.
    void fireDueTimers() { advance(0); }
    // Fires timers on a thread of the clock's own, as the real clock does, with advance()
    // waiting for each: work a timer does on the wrong thread shows in tests. Off by default.
    void setFiresOnOwnThread(bool ownThread);
    std::size_t pendingTimerCount();

    // Sets the wall time, as a user changing the clock would; monotonic and boot time go on.
    void setWallTime(double time);
    // A new boot: a boot identifier never used before and the boot clock at `secondsSinceBoot`.
    // Each manual clock starts as a boot of its own, an hour after it began.
    void reboot(double secondsSinceBoot = 0);
    // A boot clock that cannot be read.
    void loseBootTime();

    double wallTime() override;
    double monotonicTime() override;
    std::optional<BootInstant> bootTime() override;

  protected:
    void addTimer(double deadline, TimerRef timer) override;

  private:
    std::mutex advanceMutex_;  // one advance at a time keeps firing in order
    std::mutex mutex_;
    double startWall_;
    double elapsed_ = 0;
    std::optional<std::string> bootID_;
    double bootStart_ = 3600;  // boot seconds when elapsed_ was bootElapsed_
    double bootElapsed_ = 0;
    std::uint64_t sequence_ = 0;
    bool ownThread_ = false;
    std::map<std::pair<double, std::uint64_t>, TimerRef> timers_;
};

// Installs a fresh ManualClock for the lifetime of the object and restores the real clock after.
class ScopedManualClock {
  public:
    ScopedManualClock();
    explicit ScopedManualClock(double startTime);
    ~ScopedManualClock();
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;

    ManualClock* operator->() const { return clock_.get(); }
    ManualClock& operator*() const { return *clock_; }
    const std::shared_ptr<ManualClock>& clock() const { return clock_; }

  private:
    std::shared_ptr<ManualClock> clock_;
};

}  // namespace pf

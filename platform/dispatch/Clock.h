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
        // True when the timer had not fired and now never will.
        bool cancel();
        bool isCancelled() const;

      private:
        friend class Clock;
        friend class ManualClock;
        friend class RealClock;
        bool claim();  // pending -> fired; false when cancelled or fired already
        enum State { kPending, kFired, kCancelled };
        mutable std::mutex mutex_;
        State state_ = kPending;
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
    // inside advance() for a manual clock. Equal deadlines fire in the order scheduled.
    // `fire` must be quick: it usually posts a block to a queue.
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
    virtual void addTimer(double deadline, TimerRef timer, std::function<void()> fire) = 0;
    static void fireIfPending(const TimerRef& timer, const std::function<void()>& fire);
};

// A clock for tests: time stands still until advance() moves it, firing due timers on the way.
class ManualClock : public Clock {
  public:
    // Starts at `startTime` (pf time); by default at the real time of creation.
    ManualClock();
    explicit ManualClock(double startTime);

    // Moves time forward by `seconds`, stepping to each due timer's deadline and firing the
    // timers in deadline order (timers scheduled while firing fire too when they are due).
    void advance(double seconds);
    // Fires the timers due at the current time without moving it.
    void fireDueTimers() { advance(0); }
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
    void addTimer(double deadline, TimerRef timer, std::function<void()> fire) override;

  private:
    struct Entry {
        TimerRef timer;
        std::function<void()> fire;
    };
    std::mutex advanceMutex_;  // one advance at a time keeps firing in order
    std::mutex mutex_;
    double startWall_;
    double elapsed_ = 0;
    std::optional<std::string> bootID_;
    double bootStart_ = 3600;  // boot seconds when elapsed_ was bootElapsed_
    double bootElapsed_ = 0;
    std::uint64_t sequence_ = 0;
    std::map<std::pair<double, std::uint64_t>, Entry> timers_;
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

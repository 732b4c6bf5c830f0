/*
 * Checks the process-wide clock in its real and its manual mode. The real clock is compared with
 * the system clock and the kernel's boot figures. The other tests put a ScopedManualClock in
 * place, which the static Clock calls then read until the scope ends. Time there moves through
 * advance(), which also fires the timers that fall due on the way, so the results are exact and
 * need no real waiting.
 */
#include "platform/dispatch/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dispatch/ClockSleep.h"

namespace {

TEST(ClockTest, RealClockIsPfTime) {
    using namespace std::chrono;
    double unix = duration<double>(system_clock::now().time_since_epoch()).count();
    // now() is expected to be Unix time less 978307200 seconds. The 5 second tolerance absorbs the
    // gap between the two readings.
    EXPECT_NEAR(pf::Clock::now(), unix - 978307200.0, 5.0);
    EXPECT_FALSE(pf::Clock::isManual());
    double a = pf::Clock::uptime();
    EXPECT_LE(a, pf::Clock::uptime());
}

double procUptime() {
    std::ifstream file("/proc/uptime");
    // Stays -1 if the file cannot be opened, because extracting from a failed stream leaves the
    // variable untouched.
    double seconds = -1;
    file >> seconds;
    return seconds;
}

// The boot clock is the kernel's: this boot's identifier, and the time since boot that
// /proc/uptime shows (to its hundredths, truncated).
TEST(ClockTest, RealBootClockIsTheKernels) {
    std::ifstream idFile("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!std::getline(idFile, id)) {
        GTEST_SKIP() << "no boot identifier on this system";
    }
    const double before = procUptime();
    auto instant = pf::Clock::bootInstant();
    const double after = procUptime();
    ASSERT_TRUE(instant);
    EXPECT_EQ(instant->bootID, id);
    EXPECT_GE(instant->seconds, before);
    // The readings before and after bracket the instant. The file truncates, so a true 12.349
    // shows as 12.34; the extra 0.01 makes the upper bound 12.35 and keeps such a reading inside
    // it.
    EXPECT_LT(instant->seconds, after + 0.01);
}

TEST(ClockTest, ManualBootClockFollowsAdvanceNotTheWallClock) {
    pf::ScopedManualClock clock(1000.0);
    auto start = pf::Clock::bootInstant();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->seconds, 3600);
    clock->advance(5);
    // Setting the wall time moves now() alone: the boot clock goes from 3600 to 3605 through
    // advance(5) and ignores the jump to 10.
    clock->setWallTime(10.0);
    EXPECT_EQ(pf::Clock::now(), 10.0);
    EXPECT_EQ(pf::Clock::bootInstant(), (pf::Clock::BootInstant{start->bootID, 3605}));
    clock->reboot(2);
    auto rebooted = pf::Clock::bootInstant();
    ASSERT_TRUE(rebooted);
    EXPECT_NE(rebooted->bootID, start->bootID);
    EXPECT_EQ(rebooted->seconds, 2);
    EXPECT_NE(pf::ManualClock().bootTime()->bootID, rebooted->bootID);  // another machine
    clock->loseBootTime();
    EXPECT_FALSE(pf::Clock::bootInstant());
}

TEST(ClockTest, ManualClockStandsStillUntilAdvanced) {
    pf::ScopedManualClock clock(1000.0);
    EXPECT_TRUE(pf::Clock::isManual());
    EXPECT_DOUBLE_EQ(pf::Clock::now(), 1000.0);
    double up = pf::Clock::uptime();
    clock->advance(2.5);
    EXPECT_DOUBLE_EQ(pf::Clock::now(), 1002.5);
    EXPECT_DOUBLE_EQ(pf::Clock::uptime(), up + 2.5);
}

TEST(ClockTest, SleepOnAManualClockLeavesTimeToItsObserver) {
    pf::ScopedManualClock clock(0.0);
    pf::sleepFor(30);  // no observer: returns at once, time stands still
    EXPECT_DOUBLE_EQ(pf::Clock::now(), 0.0);

    std::vector<double> sleeps;
    pf::setSleepObserver(clock.clock(), [&](double seconds) {
        sleeps.push_back(seconds);
        clock->advance(seconds);
    });
    bool fired = false;
    // Due at 1.5: the first sleep moves the clock to 1.0 and leaves the timer waiting, the second
    // moves it to 2.0 and fires it.
    pf::Clock::scheduleAfter(1.5, [&] { fired = true; });
    pf::sleepFor(1);
    EXPECT_FALSE(fired);
    pf::sleepFor(1);
    EXPECT_TRUE(fired);
    EXPECT_EQ(sleeps, (std::vector<double>{1, 1}));
    EXPECT_DOUBLE_EQ(pf::Clock::now(), 2.0);
}

TEST(ClockTest, ManualClockRestoresRealClockWhenScopeEnds) {
    { pf::ScopedManualClock clock(0.0); }
    EXPECT_FALSE(pf::Clock::isManual());
    // The manual clock stood at 0, so a reading this large can only come from the real one.
    EXPECT_GT(pf::Clock::now(), 400000000.0);
}

TEST(ClockTest, AdvanceFiresDueTimersInDeadlineOrderAtTheirDeadlines) {
    pf::ScopedManualClock clock(0.0);
    std::vector<std::pair<int, double>> fired;
    auto record = [&](int n) { return [&fired, n] { fired.emplace_back(n, pf::Clock::now()); }; };
    pf::Clock::scheduleAfter(3, record(3));
    pf::Clock::scheduleAfter(1, record(1));
    pf::Clock::scheduleAfter(2, record(21));
    pf::Clock::scheduleAfter(2, record(22));  // equal deadline: in scheduling order
    pf::Clock::scheduleAfter(10, record(10));

    clock->advance(0.5);
    EXPECT_TRUE(fired.empty());
    // Brings the clock to exactly 3.0, and a timer due at that very moment fires too. Each
    // callback reads its own deadline from now(), not the 3.0 the advance ends on. The timer for
    // 10 stays pending.
    clock->advance(2.5);
    std::vector<std::pair<int, double>> expected{{1, 1.0}, {21, 2.0}, {22, 2.0}, {3, 3.0}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock->pendingTimerCount(), 1u);
}

TEST(ClockTest, TimersScheduledWhileFiringFireInTheSameAdvanceWhenDue) {
    pf::ScopedManualClock clock(0.0);
    std::vector<double> fired;
    pf::Clock::scheduleAfter(1, [&] {
        fired.push_back(pf::Clock::now());
        // Delays count from the firing timer's deadline of 1.0, not from the end of the advance.
        // This one is due at 2.0, within advance(3); the next is due at 6.0 and waits for the
        // second advance.
        pf::Clock::scheduleAfter(1, [&] { fired.push_back(pf::Clock::now()); });
        pf::Clock::scheduleAfter(5, [&] { fired.push_back(pf::Clock::now()); });
    });
    clock->advance(3);
    EXPECT_EQ(fired, (std::vector<double>{1.0, 2.0}));
    clock->advance(3);
    EXPECT_EQ(fired, (std::vector<double>{1.0, 2.0, 6.0}));
}

TEST(ClockTest, CancelledTimerNeverFires) {
    pf::ScopedManualClock clock(0.0);
    int count = 0;
    auto timer = pf::Clock::scheduleAfter(1, [&] { ++count; });
    EXPECT_TRUE(timer->cancel());
    EXPECT_FALSE(timer->cancel());
    clock->advance(2);
    EXPECT_EQ(count, 0);
    auto fired = pf::Clock::scheduleAfter(1, [&] { ++count; });
    clock->advance(1);
    EXPECT_EQ(count, 1);
    // cancel() returns true only when it stopped the timer, so it is false both after an earlier
    // cancel and after firing.
    EXPECT_FALSE(fired->cancel());
}

}  // namespace

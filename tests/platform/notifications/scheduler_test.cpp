// The local-notification scheduler: the list on disk, repeats in a zone, delivery while running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/notifications/LocalNotificationScheduler.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempContainer.h"

namespace {

// The parse result is dereferenced unchecked, so pass only literals that are sure to parse.
pf::Date utc(const char* iso) {
    return *pf::Date::parseISO8601(iso);
}

// One object serves as both outlets of the scheduler, so a test can register it for either role or
// both and count the two kinds of call apart.
struct Recorder : pf::NotificationPresenter, pf::LocalNotificationReceiver {
    std::vector<std::string> shown;
    std::vector<pf::Date> received;
    void presentLocalNotification(const pf::LocalNotification& n) override {
        shown.push_back(n.alertBody);
    }
    void didReceiveLocalNotification(const pf::LocalNotification&) override {
        // Stores the clock's time at the call, not the notification's own fire date, so a test can
        // tell when delivery really happened.
        received.push_back(pf::Date::now());
    }
};

class SchedulerTest : public ::testing::Test {
  protected:
    std::string path() const { return container_->libraryPath() + "/LocalNotifications.plist"; }
    // The unit is a plain number, so a test can also pass one that the scheduler must refuse, such
    // as 32.
    pf::LocalNotification reminder(pf::Date fire, unsigned unit, std::string body = "write") {
        pf::LocalNotification n;
        n.fireDate = fire;
        n.repeatInterval = unit;
        n.timeZone = "Europe/Berlin";
        n.alertBody = std::move(body);
        n.applicationIconBadgeNumber = 1;
        n.soundName = "vorlin-reminder.wav";
        return n;
    }
    // Moves the clock to `when` and runs what fell due.
    void advanceTo(pf::Date when) {
        // The clock takes a step in seconds, not a target: going from 12:00:00 to 18:59:59 is a
        // step of 25199. The queue is pumped afterwards, so that callbacks have run before the
        // caller looks at the recorder.
        clock_->advance(when.timeIntervalSince(pf::Date::now()));
        vltest::pumpMainQueue();
    }

    vltest::TempContainer container_;
    pf::ScopedCalendarSettings zone_{"de_DE", "Europe/Berlin"};
    // Saturday 13:00 in Berlin, still on winter time (UTC+1).
    pf::ScopedManualClock clock_{utc("2013-03-23T12:00:00Z").timeIntervalSinceReferenceDate()};
};

TEST_F(SchedulerTest, ListKeepsOrderAndFieldsAcrossARestartAndCancelEmptiesIt) {
    auto scheduler = pf::LocalNotificationScheduler::open(path());
    // The half second has to survive the trip through the file, or the equality check below fails.
    pf::LocalNotification weekly = reminder(utc("2013-03-24T19:00:00.5Z"), pf::kCalendarUnitWeek);
    weekly.alertAction = "Write";
    pf::LocalNotification daily = reminder(utc("2013-03-25T07:30:00Z"), pf::kCalendarUnitDay);
    // A field without a value must come back without one, not as an empty string.
    daily.soundName.reset();
    ASSERT_TRUE(scheduler->scheduleLocalNotification(weekly));
    ASSERT_TRUE(scheduler->scheduleLocalNotification(daily));
    // Destroys the first scheduler, so the next one can know the list only from the file.
    scheduler.reset();

    auto reopened = pf::LocalNotificationScheduler::open(path());
    EXPECT_EQ(reopened->scheduledLocalNotifications(),
              (std::vector<pf::LocalNotification>{weekly, daily}));
    ASSERT_TRUE(reopened->cancelAllLocalNotifications());
    EXPECT_TRUE(reopened->scheduledLocalNotifications().empty());
    // Opened while the other scheduler is still alive, so this passes only if cancelling has
    // already updated the file.
    EXPECT_TRUE(
        pf::LocalNotificationScheduler::open(path())->scheduledLocalNotifications().empty());
}

TEST_F(SchedulerTest, WeeklyReminderKeepsItsLocalTimeAcrossTheDaylightSavingChange) {
    auto scheduler = pf::LocalNotificationScheduler::open(path());
    Recorder recorder;
    scheduler->setReceiver(&recorder);
    scheduler->setPresenter(&recorder);
    // Saturday 20:00 in Berlin; summer time starts on Sunday 31 March 2013.
    ASSERT_TRUE(scheduler->scheduleLocalNotification(
        reminder(utc("2013-03-23T19:00:00Z"), pf::kCalendarUnitWeek, "It's time")));
    // 20:00 in Berlin is 19:00 UTC in winter and 18:00 UTC in summer. The step from the second
    // firing to the third is therefore 167 hours, not 168, and a repeat that just adds seven days
    // of seconds would come an hour late.
    const pf::Date firings[] = {utc("2013-03-23T19:00:00Z"), utc("2013-03-30T19:00:00Z"),
                                utc("2013-04-06T18:00:00Z"), utc("2013-04-13T18:00:00Z")};
    for (pf::Date firing : firings) {
        SCOPED_TRACE(firing.iso8601());
        size_t before = recorder.received.size();
        // One second early nothing may arrive, which pins the firing to its exact second from both
        // sides.
        advanceTo(firing.addingTimeInterval(-1));
        EXPECT_EQ(recorder.received.size(), before);
        advanceTo(firing);
        // Fatal on purpose: the next check reads the last element, which must exist.
        ASSERT_EQ(recorder.received.size(), before + 1);
        EXPECT_EQ(recorder.received.back(), firing);
        pf::Calendar berlin(*pf::TimeZone::named("Europe/Berlin"), pf::Locale::current());
        EXPECT_EQ(berlin.components(firing).hour, 20);
    }
    EXPECT_EQ(recorder.shown, std::vector<std::string>(4, "It's time"));
    // The repeats do not add entries; the one reminder stays scheduled after each firing.
    EXPECT_EQ(scheduler->scheduledLocalNotifications().size(), 1u);
}

// A fire date that has already passed when the notification is scheduled still delivers, but once.
// No presenter is set, so delivery has to work with a receiver alone.
TEST_F(SchedulerTest, OneShotFiresOnceAndLeavesTheListAndTheFile) {
    auto scheduler = pf::LocalNotificationScheduler::open(path());
    Recorder recorder;
    scheduler->setReceiver(&recorder);
    ASSERT_TRUE(scheduler->scheduleLocalNotification(
        reminder(utc("2013-03-23T11:00:00Z"), pf::kCalendarUnitNone)));  // already past
    // Runs the timers without moving the clock, because the notification was due an hour ago.
    clock_->fireDueTimers();
    vltest::pumpMainQueue();
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_TRUE(scheduler->scheduledLocalNotifications().empty());
    // A week later nothing more may arrive.
    advanceTo(utc("2013-03-30T12:00:00Z"));
    EXPECT_EQ(recorder.received.size(), 1u);
    EXPECT_TRUE(
        pf::LocalNotificationScheduler::open(path())->scheduledLocalNotifications().empty());
}

TEST_F(SchedulerTest, FiringsMissedWhileNotRunningAreNotDeliveredLate) {
    // The scheduler is a temporary that dies at the end of this statement, so only the file
    // carries the reminder over.
    ASSERT_TRUE(pf::LocalNotificationScheduler::open(path())->scheduleLocalNotification(
        reminder(utc("2013-03-23T19:00:00Z"), pf::kCalendarUnitDay)));
    // The clock now stands at 12:00 UTC on 26 March. The firings at 19:00 on the 23rd, 24th and
    // 25th have passed unseen, and the next is due at 19:00 today.
    clock_->advance(3 * 86400);  // no scheduler alive: the process is not running
    auto scheduler = pf::LocalNotificationScheduler::open(path());
    Recorder recorder;
    scheduler->setReceiver(&recorder);
    clock_->fireDueTimers();
    vltest::pumpMainQueue();
    EXPECT_TRUE(recorder.received.empty());
    advanceTo(utc("2013-03-26T19:00:00Z"));
    EXPECT_EQ(recorder.received, std::vector<pf::Date>{utc("2013-03-26T19:00:00Z")});
}

TEST_F(SchedulerTest, BadInputIsRefusedAndAnUnreadableListIsEmpty) {
    auto scheduler = pf::LocalNotificationScheduler::open(path());
    pf::Error error;
    EXPECT_FALSE(
        scheduler->scheduleLocalNotification(reminder(utc("2013-04-01T00:00:00Z"), 32), &error));
    EXPECT_FALSE(error.domain.empty());
    EXPECT_TRUE(scheduler->scheduledLocalNotifications().empty());

    // Overwrites the same file that path() names, so that the next open finds something it cannot
    // read.
    container_.writeFile("Library/LocalNotifications.plist", "not a property list");
    // The capture has to exist before the open, or a message logged there would be missed.
    pf::LogCapture log;
    auto damaged = pf::LocalNotificationScheduler::open(path());
    EXPECT_TRUE(damaged->scheduledLocalNotifications().empty());
    EXPECT_TRUE(log.contains("LocalNotifications.plist"));
    // A damaged list must not block new reminders.
    EXPECT_TRUE(damaged->scheduleLocalNotification(
        reminder(utc("2013-04-01T00:00:00Z"), pf::kCalendarUnitMonth)));
}

struct RepeatCase {
    const char* fire;
    unsigned unit;
    const char* after;
    const char* expected;  // nullptr: no further firing
};

TEST(LocalNotificationRepeats, NextFiringCountsFromTheFirstInTheZone) {
    // The first two rows show that months count from the first firing: 31 January gives 28
    // February and then 31 March, not 28 March. The fourth row asks from a second before the first
    // firing and gets that firing itself, while the first row asks from the exact moment and gets
    // the one after, so the answer is strictly later than the given date.
    const RepeatCase cases[] = {
        {"2013-01-31T10:00:00Z", pf::kCalendarUnitMonth, "2013-01-31T10:00:00Z",
         "2013-02-28T10:00:00Z"},
        {"2013-01-31T10:00:00Z", pf::kCalendarUnitMonth, "2013-02-28T10:00:00Z",
         "2013-03-31T09:00:00Z"},  // 11:00 in Berlin, now summer time
        {"2013-01-31T10:00:00Z", pf::kCalendarUnitDay, "2013-06-01T00:00:00Z",
         "2013-06-01T09:00:00Z"},
        {"2013-01-31T10:00:00Z", pf::kCalendarUnitWeek, "2013-01-31T09:59:59Z",
         "2013-01-31T10:00:00Z"},
        {"2013-01-31T10:00:00Z", pf::kCalendarUnitNone, "2013-01-31T10:00:00Z", nullptr},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(std::string(c.after) + " unit " + std::to_string(c.unit));
        pf::LocalNotification n;
        n.fireDate = utc(c.fire);
        n.repeatInterval = c.unit;
        n.timeZone = "Europe/Berlin";
        std::optional<pf::Date> next = n.nextFireDate(utc(c.after));
        if (c.expected) {
            ASSERT_TRUE(next);
            EXPECT_EQ(next->iso8601(), utc(c.expected).iso8601());
        } else {
            EXPECT_FALSE(next);
        }
    }
}

}  // namespace

// Reminders: saved as the complete set of scheduled notifications, read back with default
// texts, kept across a restart, and firing at their local time in the system zone.
#include "platform/foundation/Calendar.h"
#include "platform/notifications/LocalNotificationScheduler.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/RunLoopPump.h"

namespace {

using SM = SettingsManager;

// For well-formed literals only: the parse result is dereferenced without a check.
pf::Date utc(const char* iso) {
    return *pf::Date::parseISO8601(iso);
}

// Fixes the system zone to Berlin, whose summer-time change falls between the firings tested
// below.
class RemindersTest : public SettingsTest {
  protected:
    std::string listPath() const { return container_->libraryPath() + "/LocalNotifications.plist"; }
    pf::ScopedCalendarSettings zone_{"de_DE", "Europe/Berlin"};
};

TEST_F(RemindersTest, SavedListIsExactlyTheRemindersAndReadsBackWithDefaultTexts) {
    VorlinLocalNotification weekly(utc("2013-03-23T19:00:00Z"), pf::kCalendarUnitWeek);
    weekly.body = "Write now";
    weekly.actionLabel = "Open";
    weekly.badgeNumber = 5;
    auto daily = VorlinLocalNotification::notificationWithDate(utc("2013-03-24T06:30:00Z"),
                                                               pf::kCalendarUnitDay);
    // This first list must be replaced, not added to. If it stayed, three notifications would be
    // scheduled below instead of two.
    ASSERT_TRUE(SM::setLocalNotifications({daily}));
    ASSERT_TRUE(SM::setLocalNotifications({weekly, daily}));

    // Opens the list from its file instead of asking the shared scheduler, so only what was really
    // saved is seen.
    std::vector<pf::LocalNotification> scheduled =
        pf::LocalNotificationScheduler::open(listPath())->scheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), 2u);  // the earlier list is gone; this one survives a restart
    // kCalendarUnitWeek as it is stored.
    EXPECT_EQ(scheduled[0].repeatInterval, 256u);
    EXPECT_EQ(scheduled[0].timeZone, "Europe/Berlin");
    EXPECT_EQ(scheduled[0].alertBody, "Write now");
    EXPECT_EQ(scheduled[0].alertAction, "Open");
    EXPECT_EQ(scheduled[0].applicationIconBadgeNumber, 5);
    EXPECT_EQ(scheduled[0].soundName, "vorlin-reminder.wav");
    EXPECT_EQ(scheduled[1].alertBody, "It's time to write in your journal!");
    EXPECT_FALSE(scheduled[1].alertAction);

    std::vector<VorlinLocalNotification> current = SM::currentLocalNotifications();
    // Reading back keeps the date and the interval but not the custom texts or badge: the weekly
    // reminder saved with "Write now" and badge 5 equals one built from date and interval alone,
    // and its badge is 1.
    VorlinLocalNotification weeklyAsRead(utc("2013-03-23T19:00:00Z"), 256);
    EXPECT_EQ(current, (std::vector<VorlinLocalNotification>{weeklyAsRead, daily}));
    EXPECT_EQ(current[0].badgeNumber, 1);

    ASSERT_TRUE(SM::setLocalNotifications({}));
    EXPECT_TRUE(SM::currentLocalNotifications().empty());
    EXPECT_TRUE(
        pf::LocalNotificationScheduler::open(listPath())->scheduledLocalNotifications().empty());
    ASSERT_TRUE(SM::setLocalNotifications({daily}));
    SM::cancelLocalNotifications();
    EXPECT_TRUE(SM::currentLocalNotifications().empty());
}

// Notes the clock's time at delivery, not the date the notification carries, so the test sees when
// it really fired.
struct Receiver : pf::LocalNotificationReceiver {
    std::vector<pf::Date> at;
    void didReceiveLocalNotification(const pf::LocalNotification&) override {
        at.push_back(pf::Date::now());
    }
};

// 20:00 in Berlin is 19:00 UTC in winter and 18:00 UTC in summer. The third firing therefore comes
// 6 days and 23 hours after the second; adding a fixed 7 days would make it an hour late.
TEST_F(RemindersTest, WeeklyReminderFiresAtEightInTheEveningBeforeAndAfterSummerTime) {
    // Moves to seven hours before the first firing, so that the reminder is still ahead when it is
    // set.
    clock_->advance(utc("2013-03-23T12:00:00Z").timeIntervalSince(pf::Date::now()));
    Receiver receiver;
    pf::LocalNotificationScheduler::shared()->setReceiver(&receiver);
    ASSERT_TRUE(SM::setLocalNotifications(
        {VorlinLocalNotification(utc("2013-03-23T19:00:00Z"), pf::kCalendarUnitWeek)}));
    for (const char* firing : {"2013-03-23T19:00:00Z", "2013-03-30T19:00:00Z",
                               "2013-04-06T18:00:00Z"}) {  // 20:00 CET, CET, CEST
        clock_->advance(utc(firing).timeIntervalSince(pf::Date::now()));
        // Delivery happens on the main queue, so advancing the clock is not enough.
        vltest::pumpMainQueue();
        ASSERT_FALSE(receiver.at.empty()) << firing;
        EXPECT_EQ(receiver.at.back(), utc(firing));
    }
    // One delivery for each date, with no repeats in between.
    EXPECT_EQ(receiver.at.size(), 3u);
    // The receiver is a local object, so the shared scheduler must let go of it before the test
    // returns.
    pf::LocalNotificationScheduler::shared()->setReceiver(nullptr);
}

}  // namespace

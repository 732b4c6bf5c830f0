// The calendar's day model: which days fill a month's grid under Sunday-first and Monday-first
// calendars, day bounds across daylight saving, and "today" moving at midnight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cal/src/CalAdditions.h"
#include "Cal/src/CalDate.h"
#include "Cal/src/CalLogic.h"
#include "platform/foundation/Calendar.h"
#include "platform/ui/Application.h"
#include "tests/support/ui/InterfaceTest.h"

namespace {

std::vector<std::string> described(const std::vector<CalDate>& dates) {
    std::vector<std::string> out;
    for (const CalDate& d : dates)
        out.push_back(d.description());
    return out;
}

pf::Date utc(const char* iso) {
    return *pf::Date::parseISO8601(iso);
}

class CalLogicTest : public vltest::ui::InterfaceTest {};

TEST_F(CalLogicTest, VisibleDaysFillWholeWeeksFromTheCalendarsFirstWeekday) {
    struct Case {
        const char* locale;
        const char* zone;
        const char* day;  // any instant in the month, UTC
        std::vector<std::string> leading;
        size_t monthDays;
        std::vector<std::string> trailing;
        const char* from;  // first instant shown, UTC
        const char* to;    // first instant after the last day shown, UTC
    } cases[] = {
        // 1 February 2015 is a Sunday and the month has 28 days: four bare weeks.
        {"en_US",
         "America/New_York",
         "2015-02-14T12:00:00Z",
         {},
         28,
         {},
         "2015-02-01T05:00:00Z",
         "2015-03-01T05:00:00Z"},
        // 1 June 2014 is a Sunday: the last of a Monday-first week.
        {"de_DE",
         "Europe/Berlin",
         "2014-06-10T12:00:00Z",
         {"5/26/2014", "5/27/2014", "5/28/2014", "5/29/2014", "5/30/2014", "5/31/2014"},
         30,
         {"7/1/2014", "7/2/2014", "7/3/2014", "7/4/2014", "7/5/2014", "7/6/2014"},
         "2014-05-25T22:00:00Z",
         "2014-07-06T22:00:00Z"},
        {"en_US",
         "America/New_York",
         "2014-06-10T12:00:00Z",
         {},
         30,
         {"7/1/2014", "7/2/2014", "7/3/2014", "7/4/2014", "7/5/2014"},
         "2014-06-01T04:00:00Z",
         "2014-07-06T04:00:00Z"},
        // 1 March 2013 is a Friday; the month ends on a Sunday.
        {"de_DE",
         "Europe/Berlin",
         "2013-03-31T12:00:00Z",
         {"2/25/2013", "2/26/2013", "2/27/2013", "2/28/2013"},
         31,
         {},
         "2013-02-24T23:00:00Z",
         "2013-03-31T22:00:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.day);
        pf::ScopedCalendarSettings settings(c.locale, c.zone);
        CalLogic logic(utc(c.day));
        EXPECT_EQ(described(logic.daysInFinalWeekOfPreviousMonth()), c.leading);
        EXPECT_EQ(logic.daysInSelectedMonth().size(), c.monthDays);
        EXPECT_EQ(logic.daysInFirstWeekOfFollowingMonth().size(), c.trailing.size());
        EXPECT_EQ(described(logic.daysInFirstWeekOfFollowingMonth()), c.trailing);
        EXPECT_EQ(logic.fromDate(), utc(c.from));
        EXPECT_EQ(logic.toDate(), utc(c.to));
        size_t shown = c.leading.size() + c.monthDays + c.trailing.size();
        EXPECT_EQ(shown % 7, 0u);
    }
}

TEST_F(CalLogicTest, StepsLandOnDayOneAndTitlesFollow) {
    pf::ScopedCalendarSettings settings("en_US", "America/New_York");
    CalLogic logic(utc("2015-01-31T20:00:00Z"));
    std::vector<std::string> titles;
    auto token = logic.observeSelectedMonthNameAndYear(
        [&](const std::string& title) { titles.push_back(title); });
    logic.advanceToFollowingMonth();
    EXPECT_EQ(logic.baseDate(), utc("2015-02-01T05:00:00Z"));
    EXPECT_EQ(logic.selectedMonthNameAndYear(), "February 2015");
    logic.advanceToFollowingYear();
    EXPECT_EQ(logic.baseDate(), utc("2016-02-01T05:00:00Z"));
    logic.retreatToPreviousMonth();
    logic.retreatToPreviousYear();
    EXPECT_EQ(logic.selectedMonthName(), "January");
    EXPECT_EQ(logic.selectedYear(), "2015");
    EXPECT_EQ(titles, (std::vector<std::string>{"February 2015", "February 2016", "January 2016",
                                                "January 2015"}));
    token.reset();
    logic.advanceToFollowingMonth();
    EXPECT_EQ(titles.size(), 4u);
}

TEST_F(CalLogicTest, DatesCompareByDayAndEqualOnlyToTheSameDay) {
    CalDate last = CalDate::dateForDay(31, 12, 2012), first = CalDate::dateForDay(1, 1, 2013);
    EXPECT_EQ(last.compare(first), -1);
    EXPECT_EQ(first.compare(last), 1);
    EXPECT_EQ(first.compare(CalDate(1, 1, 2013)), 0);
    EXPECT_EQ(CalDate(28, 2, 2013).compare(CalDate(1, 3, 2013)), -1);
    EXPECT_TRUE(first == CalDate(1, 1, 2013));
    EXPECT_FALSE(first == CalDate(1, 1, 2014));
    EXPECT_FALSE(first == CalDate(2, 1, 2013));
    EXPECT_EQ(last.description(), "12/31/2012");
    EXPECT_EQ(CalDate(3, 7, 32767).year(), 32767u);
}

TEST_F(CalLogicTest, TodayMovesAtLocalMidnight) {
    pf::ScopedCalendarSettings settings("en_US", "America/New_York");
    // 23:59:30 on 14 March 2015 in New York.
    clock().setWallTime(utc("2015-03-15T03:59:30Z").timeIntervalSinceReferenceDate());
    auto& app = pf::ui::Application::shared();
    app.watchSignificantTimeChanges();
    CalDate::cacheTodaysDate();
    EXPECT_TRUE(CalDate(14, 3, 2015).isToday());
    advance(20);
    EXPECT_TRUE(CalDate(14, 3, 2015).isToday());
    advance(20);
    EXPECT_TRUE(CalDate(15, 3, 2015).isToday());
    EXPECT_FALSE(CalDate(14, 3, 2015).isToday());
    // And again a day later (a daylight-saving night: 8 March was the change, this one is not).
    advance(24 * 3600);
    EXPECT_TRUE(CalDate(16, 3, 2015).isToday());
    app.stopWatchingSignificantTimeChanges();
}

TEST_F(CalLogicTest, DaysAreHalfOpenAndStartAtTheirFirstInstant) {
    struct Case {
        const char* locale;
        const char* zone;
        const char* inside;     // an instant of the day, UTC
        const char* start;      // its first instant
        const char* following;  // the next day's first instant
    } cases[] = {
        // Sao Paulo skipped midnight on 4 November 2018: the day begins at 01:00 (-02:00).
        {"pt_BR", "America/Sao_Paulo", "2018-11-04T15:00:00Z", "2018-11-04T03:00:00Z",
         "2018-11-05T02:00:00Z"},
        {"pt_BR", "America/Sao_Paulo", "2018-11-03T15:00:00Z", "2018-11-03T03:00:00Z",
         "2018-11-04T03:00:00Z"},
        {"de_DE", "Europe/Berlin", "2013-03-31T12:00:00Z", "2013-03-30T23:00:00Z",
         "2013-03-31T22:00:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.inside);
        pf::ScopedCalendarSettings settings(c.locale, c.zone);
        pf::Date inside = utc(c.inside);
        EXPECT_EQ(cc_dateByMovingToBeginningOfDay(inside), utc(c.start));
        EXPECT_EQ(cc_dateByMovingToBeginningOfFollowingDay(inside), utc(c.following));
        EXPECT_EQ(CalDate::dateFromNSDate(inside).NSDate(), utc(c.start));
        // The last fraction of a second before the next day is still this day.
        pf::Date late = utc(c.following).addingTimeInterval(-0.5);
        EXPECT_EQ(CalDate::dateFromNSDate(late), CalDate::dateFromNSDate(inside));
    }
    pf::ScopedCalendarSettings settings("de_DE", "Europe/Berlin");
    pf::Date day = utc("2013-03-05T10:00:00Z");
    EXPECT_EQ(cc_dateByMovingToNoonOfDay(day), utc("2013-03-05T11:00:00Z"));
    EXPECT_EQ(cc_dateByMovingToEndOfDay(day), utc("2013-03-05T22:59:59Z"));
    EXPECT_EQ(cc_weekday(day), 2);  // a Tuesday, Monday first
    EXPECT_EQ(cc_numberOfDaysInMonth(utc("2012-02-10T10:00:00Z")), 29);
}

}  // namespace

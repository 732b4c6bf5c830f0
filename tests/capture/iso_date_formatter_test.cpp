// ISODateFormatter: output forms, every parsed form against a fixed today, zones, strictness,
// round trips across year ends, and formatters on several threads.
#include "capture/ISODateFormatter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/dispatch/Clock.h"

namespace {

using pf::Date;
using pf::TimeZone;

// 2013-06-15 12:00:00 UTC.
constexpr double kToday = 392990400.0;

// A date without a time.
ISODateComponents ymd(std::optional<int> year, std::optional<int> month, std::optional<int> day) {
    // Time fields stay unset, so comparing with this also checks that no time was parsed. Without
    // a month, the day is the day of the year: 65 in 2012 is 5 March.
    ISODateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    return components;
}

// Has its own UTC calendar, so expected dates don't depend on the formatter under test or on the
// scoped settings.
Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    pf::Calendar calendar(TimeZone::utc(), pf::Locale("en_US_POSIX"));
    return calendar.date({year, month, day, hour, minute, second});
}

// Locale, zone and clock are fixed for the length of a test. They are declared before the
// formatter, so they are in place when it is built and outlast it.
class ISODateFormatterTest : public ::testing::Test {
  protected:
    pf::ScopedCalendarSettings settings_{"en_US", "UTC"};
    pf::ScopedManualClock clock_{kToday};
    ISODateFormatter formatter_;
};

TEST_F(ISODateFormatterTest, TodayIsTheManualClocks) {
    // Dates count seconds from the start of 2001 in UTC: 4548 days and 12 hours are 4548 * 86400 +
    // 43200 = 392990400. The parsing tests below rely on this day to fill in missing parts.
    EXPECT_EQ(utc(2013, 6, 15, 12), Date(kToday));
}

TEST_F(ISODateFormatterTest, CalendarOutputWithZones) {
    formatter_.setIncludeTime(true);
    struct Case {
        int offset;
        const char* expected;
    } cases[] = {
        {3600, "2012-03-05T14:30:00+0100"},
        {0, "2012-03-05T14:30:00Z"},
        {-(5 * 3600 + 1800), "2012-03-05T14:30:00-0530"},
        {-1800, "2012-03-05T14:30:00-0030"},
    };
    for (const Case& c : cases) {
        // Subtracting the offset makes the local time 14:30 in every zone; at +0100 the instant is
        // 13:30 UTC. For -1800 the hour part is zero, so the minus sign must come from the whole
        // offset.
        Date date = utc(2012, 3, 5, 14, 30).addingTimeInterval(-c.offset);
        EXPECT_EQ(formatter_.stringFromDate(date, TimeZone::forSecondsFromGMT(c.offset)),
                  c.expected);
    }
    formatter_.setIncludeTime(false);
    // 23:30 UTC is already 00:30 on the next day at +0100, so the date must follow the zone even
    // when no time is written.
    EXPECT_EQ(formatter_.stringFromDate(utc(2012, 3, 5, 23, 30), TimeZone::forSecondsFromGMT(3600)),
              "2012-03-06");
}

TEST_F(ISODateFormatterTest, OrdinalWeekAndSeparatorOutput) {
    formatter_.setFormat(ISODateFormatOrdinal);
    EXPECT_EQ(formatter_.stringFromDate(utc(2012, 3, 5)), "2012-065");
    formatter_.setFormat(ISODateFormatWeek);
    // The year written is that of the week, which can differ from the calendar year. 29 December
    // 2008 is the Monday of the week that contains Thursday 1 January 2009, so it belongs to week
    // 1 of 2009.
    struct Case {
        Date date;
        const char* expected;
    } cases[] = {
        {utc(2010, 1, 1), "2009-W53-5"},  // a Friday in the last week of 2009
        {utc(2008, 12, 29), "2009-W01-1"}, {utc(2012, 3, 5), "2012-W10-1"},
        {utc(2012, 1, 1), "2011-W52-7"},   {utc(2015, 12, 31), "2015-W53-4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatter_.stringFromDate(c.date, TimeZone::utc()), c.expected);
    }
    formatter_.setIncludeTime(true);
    // Changes only the time: 14:30 UTC becomes 15.30.00 at +0100, while the date keeps its hyphens
    // and the offset has no separator.
    formatter_.setTimeSeparator('.');
    EXPECT_EQ(formatter_.stringFromDate(utc(2012, 3, 5, 14, 30), TimeZone::forSecondsFromGMT(3600)),
              "2012-W10-1T15.30.00+0100");
    formatter_.setFormat(ISODateFormatCalendar);
    // Used when the call names no zone: 14:30 UTC less half an hour is 14.00.
    formatter_.setDefaultTimeZone(TimeZone::forSecondsFromGMT(-1800));
    EXPECT_EQ(formatter_.stringFromDate(utc(2012, 3, 5, 14, 30)), "2012-03-05T14.00.00-0030");
    EXPECT_EQ(ISODateFormatter::replaceColonsInString("a:b:c", ':'), "a:b:c");
    EXPECT_EQ(ISODateFormatter::replaceColonsInString("a:b:c", '.'), "a.b.c");
}

TEST_F(ISODateFormatterTest, FormatOutsideTheThreeStops) {
    // The setter accepts the value; the process stops only when a date is formatted. The
    // parentheses in the expected message are escaped because it is a regular expression.
    formatter_.setFormat(3);
    EXPECT_DEATH(formatter_.stringFromDate(utc(2012, 3, 5)),
                 "self.format was 3, not calendar \\(0\\), week \\(2\\), or ordinal \\(1\\)");
}

TEST_F(ISODateFormatterTest, EveryDateForm) {
    const std::optional<int> none;
    // Missing parts come from today, 15 June 2013, or are 1 when they follow a given four-digit
    // year. "19" is a century and takes today's 13, giving 1913, while a two-digit year takes
    // today's century. Week dates become days of the year: week 1 of 2012 starts on 2 January, so
    // W10-1 is 2 + 9 * 7 = 65. "2009-W53-5" gives day 366 of a year with 365 days, which is 1
    // January 2010.
    struct Case {
        const char* text;
        ISODateComponents expected;
    } cases[] = {
        {"2012-03-05", ymd(2012, 3, 5)},
        {"20120305", ymd(2012, 3, 5)},
        {"2012-065", ymd(2012, none, 65)},
        {"2012065", ymd(2012, none, 65)},
        {"2012-W10-1", ymd(2012, none, 65)},
        {"2012W101", ymd(2012, none, 65)},
        {"2012-W10", ymd(2012, none, 65)},
        {"2012-W01", ymd(2012, none, 2)},
        {"2009-W53-5", ymd(2009, none, 366)},
        {"120305", ymd(2012, 3, 5)},
        {"2012", ymd(2012, 1, 1)},
        {"2012-03", ymd(2012, 3, 1)},
        {"2012-0305", ymd(2012, 3, 5)},
        {"12-03-05", ymd(2012, 3, 5)},
        {"12-065", ymd(2012, none, 65)},
        {"12-W10-1", ymd(2012, none, 65)},
        {"12W101", ymd(2012, none, 65)},
        {"19", ymd(1913, 1, 1)},
        {"-12", ymd(2012, 6, 15)},
        {"-12-03", ymd(2012, 3, 15)},
        {"-065", ymd(2013, none, 65)},
        {"--065", ymd(2013, none, 65)},
        {"--03", ymd(2013, 3, 15)},
        {"--03-05", ymd(2013, 3, 5)},
        {"--0305", ymd(2013, 3, 5)},
        {"---05", ymd(2013, 6, 5)},
    };
    for (const Case& c : cases) {
        pf::Range range;
        EXPECT_EQ(formatter_.dateComponentsFromString(c.text, nullptr, &range), c.expected)
            << c.text;
        // The range must cover the whole text, so nothing was left unread.
        EXPECT_EQ(range, (pf::Range{0, std::strlen(c.text)})) << c.text;
    }
    for (const char* text :
         {"2012-03-05", "2012-065", "2012-W10-1", "20120305", "2012065", "2012W101"}) {
        EXPECT_EQ(formatter_.dateFromString(text), utc(2012, 3, 5)) << text;
    }
    // Day 366 of 2009 runs over into the next year when the components become a date.
    EXPECT_EQ(formatter_.dateFromString("2009-W53-5"), utc(2010, 1, 1));
    EXPECT_EQ(formatter_.dateFromString("T14:30"), utc(2013, 6, 15, 14, 30));
}

TEST_F(ISODateFormatterTest, TimesAndZones) {
    // The offset is empty where the text names no zone; such times are read in the default zone,
    // UTC here. A fraction belongs to the last unit given: 14:30.5 is half a minute, so 30
    // seconds, and 14:30,25 is 15 seconds. Fractions of a second are dropped, so 15.9 reads as 15.
    struct Case {
        const char* text;
        std::optional<int> offset;
        Date instant;
    } cases[] = {
        {"2012-03-05T14:30Z", 0, utc(2012, 3, 5, 14, 30)},
        {"2012-03-05T14:30+01", 3600, utc(2012, 3, 5, 13, 30)},
        {"2012-03-05T14:30+0100", 3600, utc(2012, 3, 5, 13, 30)},
        {"2012-03-05T14:30+01:00", 3600, utc(2012, 3, 5, 13, 30)},
        {"2012-03-05T14:30-05:30", -19800, utc(2012, 3, 5, 20, 0)},
        {"2012-03-05T14:30:15", std::nullopt, utc(2012, 3, 5, 14, 30, 15)},
        {"2012-03-05T14:30.5", std::nullopt, utc(2012, 3, 5, 14, 30, 30)},
        {"2012-03-05T14:30,25Z", 0, utc(2012, 3, 5, 14, 30, 15)},
        {"2012-03-05T14:30:15.9", std::nullopt, utc(2012, 3, 5, 14, 30, 15)},
        {"2012-03-05T14", std::nullopt, utc(2012, 3, 5, 14)},
        {"2012-03-05 14:30 +0100", 3600, utc(2012, 3, 5, 13, 30)},
    };
    for (const Case& c : cases) {
        std::optional<TimeZone> zone;
        EXPECT_EQ(formatter_.dateFromString(c.text, &zone), c.instant) << c.text;
        ASSERT_EQ(zone.has_value(), c.offset.has_value()) << c.text;
        if (zone) {
            // The offset is asked for at the parsed instant, since a zone's offset can in general
            // depend on the date.
            EXPECT_EQ(zone->secondsFromGMT(c.instant), *c.offset) << c.text;
        }
    }
    // The dots now separate hours, minutes and seconds instead of starting a fraction.
    formatter_.setTimeSeparator('.');
    EXPECT_EQ(formatter_.dateFromString("2012-03-05T14.30.15"), utc(2012, 3, 5, 14, 30, 15));
    formatter_.setParsesStrictly(true);  // strict parsing always reads ":"
    EXPECT_EQ(formatter_.dateFromString("2012-03-05T14:30:15"), utc(2012, 3, 5, 14, 30, 15));
}

TEST_F(ISODateFormatterTest, StrictAndLenient) {
    pf::Range range;
    // Lenient parsing skips the leading space, and the range starts after it, at 1 with length 10.
    ISODateComponents parsed = formatter_.dateComponentsFromString(" 2012-03-05", nullptr, &range);
    EXPECT_EQ(parsed, ymd(2012, 3, 5));
    EXPECT_EQ(range, (pf::Range{1, 10}));
    // 2011 has 365 days. Lenient parsing accepts day 366, reads on to the time and lands on 1
    // January 2012.
    parsed = formatter_.dateComponentsFromString("2011-366T10:00", nullptr, &range);
    EXPECT_EQ(parsed.hour, 10);
    EXPECT_EQ(formatter_.dateFromString("2011-366T10:00"), utc(2012, 1, 1, 10));

    formatter_.setParsesStrictly(true);
    parsed = formatter_.dateComponentsFromString(" 2012-03-05", nullptr, &range);
    EXPECT_TRUE(parsed.empty());
    EXPECT_EQ(range.location, pf::Range::kNotFound);
    // Strict parsing keeps the date but stops before the time, so no hour is set and the range
    // ends after the 8 characters of "2011-366".
    parsed = formatter_.dateComponentsFromString("2011-366T10:00", nullptr, &range);
    EXPECT_EQ(parsed, ymd(2011, std::nullopt, 366));
    EXPECT_EQ(range, (pf::Range{0, 8}));
    parsed = formatter_.dateComponentsFromString("2012-366T10:00", nullptr, &range);
    EXPECT_EQ(parsed.hour, 10);  // 2012 has 366 days
}

TEST_F(ISODateFormatterTest, GarbageGivesNothing) {
    for (const char* text :
         {"", "hello", "-", "123", "1", "2012-1", "123456789", "--", "W10", "12-W", "-12-3"}) {
        // Starts with a zone so that the check below proves a failed parse clears it.
        std::optional<TimeZone> zone = TimeZone::utc();
        pf::Range range;
        EXPECT_TRUE(formatter_.dateComponentsFromString(text, &zone, &range).empty()) << text;
        EXPECT_FALSE(zone.has_value()) << text;
        EXPECT_EQ(range.location, pf::Range::kNotFound) << text;
        // On failure the caller's date must be left untouched, so it starts with a value that can
        // be recognised.
        Date date(7);
        EXPECT_FALSE(formatter_.getObjectValue(&date, text)) << text;
        EXPECT_EQ(date, Date(7));
    }
}

TEST_F(ISODateFormatterTest, OutputParsesBackAcrossYearEnds) {
    // A separate parser with default settings, so reading back can't profit from the format set on
    // the writer.
    ISODateFormatter parser;
    formatter_.setIncludeTime(true);
    for (int offset : {3600, 0, -19800, -1800}) {
        TimeZone zone = TimeZone::forSecondsFromGMT(offset);
        // Calendar is 0, ordinal 1 and week 2.
        for (unsigned format : {0u, 1u, 2u}) {
            formatter_.setFormat(format);
            for (int year = 2008; year <= 2012; ++year) {
                // Fourteen days around each new year, where calendar year, week year and the
                // length of leap years could be confused. The span includes the 53 weeks of 2009.
                for (Date day = utc(year, 12, 25); day <= utc(year + 1, 1, 7);
                     day = day.addingTimeInterval(86400)) {
                    // Whole seconds only, because the output carries no fractions. The times close
                    // to midnight move the local date to another day, and at the turn of the year
                    // to another year, in zones other than UTC.
                    for (double time : {0.0, 15 * 60.0, 14 * 3600 + 30 * 60 + 15.0, 86399.0}) {
                        Date date = day.addingTimeInterval(time);
                        std::string text = formatter_.stringFromDate(date, zone);
                        EXPECT_EQ(parser.dateFromString(text), date) << text;
                    }
                }
            }
        }
    }
}

TEST(ISODateFormatterThreads, FormatAtOnceWithDistinctOffsets) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int offset : {3600, -19800, 20700, -1800}) {
        // Each thread has its own formatter and offset, so only state shared between formatters
        // can mix up the results. The offset 20700 is 5 hours 45 minutes.
        threads.emplace_back([offset, &failures] {
            ISODateFormatter formatter;
            formatter.setIncludeTime(true);
            TimeZone zone = ISODateFormatter::timeZoneForOffset(offset);
            for (int i = 0; i < 200; ++i) {
                formatter.setFormat(i % 3);
                // Starts on 24 December 2012 and moves on by 2 h 11 min 59 s each time. The 200
                // dates cover about 18 days and cross the end of the year.
                Date date(378000000.0 + i * 7919.0);
                std::string text = formatter.stringFromDate(date, zone);
                std::optional<TimeZone> parsed;
                // The order matters: parsing fills the zone first, and the zone is checked for
                // presence before it is dereferenced.
                if (formatter.dateFromString(text, &parsed) != date || !parsed ||
                    parsed->secondsFromGMT(date) != offset) {
                    ++failures;
                }
                // Empties the shared caches at rounds 0, 50, 100 and 150 while the other threads
                // may be using them.
                if (i % 50 == 0) {
                    ISODateFormatter::purgeGlobalCaches();
                }
            }
        });
    }
    // Every thread must be joined before the count is read and before the vector is destroyed,
    // since destroying a running thread object ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace

/*
 * Checks time zones, calendar arithmetic, and the date and number formatters against fixed
 * instants and known texts. Scoped settings install a locale, a time zone and, if given, a first
 * weekday; Calendar::current() and the formatters pick these up, so the scope object has to come
 * first in a test. Most expectations sit on an edge: a daylight-saving change, a leap day, a year
 * boundary or a rounding tie.
 */
#include "platform/foundation/Calendar.h"

#include <gtest/gtest.h>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NumberFormatter.h"

namespace {

using pf::Calendar;
using pf::Date;
using pf::DateComponents;

// For literals known to parse: the optional is dereferenced without a check.
Date utc(const char* iso) {
    return *Date::parseISO8601(iso);
}

TEST(TimeZone, NamesOffsetsAndDaylightSaving) {
    auto berlin = pf::TimeZone::named("Europe/Berlin");
    ASSERT_TRUE(berlin);
    EXPECT_EQ(berlin->identifier(), "Europe/Berlin");
    // The offset belongs to an instant, not to the zone alone: Berlin is 3600 seconds ahead in
    // January and 7200 in July.
    EXPECT_EQ(berlin->secondsFromGMT(utc("2013-01-15T12:00:00Z")), 3600);
    EXPECT_EQ(berlin->secondsFromGMT(utc("2013-07-15T12:00:00Z")), 7200);
    EXPECT_TRUE(berlin->isDaylightSavingTime(utc("2013-07-15T12:00:00Z")));
    EXPECT_FALSE(pf::TimeZone::named("Mars/Olympus_Mons"));
    EXPECT_FALSE(pf::TimeZone::named(""));
    EXPECT_EQ(pf::TimeZone::utc().secondsFromGMT(Date(0)), 0);

    pf::TimeZone fixed = pf::TimeZone::forSecondsFromGMT(-(5 * 3600 + 30 * 60));
    EXPECT_EQ(fixed.identifier(), "GMT-0530");
    EXPECT_EQ(fixed.secondsFromGMT(Date(0)), -(5 * 3600 + 30 * 60));
    // The generated identifier can be looked up again, so a fixed offset survives being stored by
    // name.
    EXPECT_TRUE(pf::TimeZone::named(fixed.identifier()));
}

TEST(Calendar, ProcessSettingsAreOverridableAndRestored) {
    {
        pf::ScopedCalendarSettings settings("de_DE", "Europe/Berlin");
        EXPECT_EQ(pf::Locale::current().identifier(), "de_DE");
        EXPECT_EQ(pf::Locale::current().countryCode(), "DE");
        EXPECT_EQ(pf::Locale::current().languageCode(), "de");
        EXPECT_EQ(pf::TimeZone::current().identifier(), "Europe/Berlin");
        EXPECT_EQ(Calendar::current().firstWeekday(), 2);  // the German week starts on Monday
        {
            // The third argument overrides the weekday that the locale would choose, counting
            // Sunday as 1. Leaving the block brings back the outer settings, not the process
            // defaults.
            pf::ScopedCalendarSettings sunday("en_US", "America/New_York", 1);
            EXPECT_EQ(Calendar::current().firstWeekday(), 1);
            EXPECT_EQ(Calendar::current().timeZone().identifier(), "America/New_York");
        }
        EXPECT_EQ(pf::TimeZone::current().identifier(), "Europe/Berlin");
        pf::ScopedCalendarSettings saturday("de_DE", "Europe/Berlin", 7);
        EXPECT_EQ(Calendar::current().firstWeekday(), 7);
    }
}

TEST(Calendar, ComponentsInTheCalendarsZone) {
    pf::ScopedCalendarSettings settings("en_US", "Europe/Berlin", 1);
    Calendar calendar = Calendar::current();
    struct Case {
        const char* instant;
        // Wall-clock fields in Berlin. The seventh is the weekday with Sunday as 1, so Tuesday
        // 2013-03-05 has 3.
        DateComponents components;
    } cases[] = {
        {"2013-03-05T10:00:00Z", {2013, 3, 5, 11, 0, 0, 3, 0}},
        {"2012-12-31T23:30:00Z", {2013, 1, 1, 0, 30, 0, 3, 0}},
        {"2012-02-29T12:00:00Z", {2012, 2, 29, 13, 0, 0, 4, 0}},
        {"2013-07-01T00:00:00Z", {2013, 7, 1, 2, 0, 0, 2, 0}},
        {"1900-06-15T00:00:00Z", {1900, 6, 15, 1, 0, 0, 6, 0}},
    };
    // Each row is checked in both directions. 23:30 UTC on 31 December 2012 is 00:30 in Berlin on
    // 1 January 2013, so even the year differs from the UTC text.
    for (const auto& c : cases) {
        Date d = utc(c.instant);
        EXPECT_EQ(calendar.components(d), c.components) << c.instant;
        EXPECT_EQ(calendar.date(c.components), d) << c.instant;
    }
    DateComponents withFraction =
        calendar.components(utc("2013-03-05T10:00:00Z").addingTimeInterval(0.25));
    EXPECT_DOUBLE_EQ(withFraction.fraction, 0.25);
    EXPECT_EQ(calendar.date({2013, 13, 1}), calendar.date({2014, 1, 1}));  // rolls over
    EXPECT_EQ(calendar.year(utc("2013-12-31T23:30:00Z")), 2014);
}

TEST(Calendar, ArithmeticAndDayBounds) {
    pf::ScopedCalendarSettings settings("en_US", "Europe/Berlin", 1);
    Calendar calendar = Calendar::current();
    // Across the spring change (2013-03-31): a day later is the same wall-clock time.
    Date before = calendar.date({2013, 3, 30, 12});
    Date after = calendar.addingDays(1, before);
    // Noon to noon is only 23 hours here, because the clocks skip an hour in the night between;
    // adding 86400 seconds would give 13:00.
    EXPECT_EQ(after.timeIntervalSince(before), 23 * 3600);
    EXPECT_EQ(calendar.components(after).hour, 12);
    // A day that the target month lacks is pulled back to its last day instead of spilling over:
    // 31 January plus one month is 28 February. A leap day plus one year follows the same rule.
    EXPECT_EQ(calendar.addingMonths(1, calendar.date({2013, 1, 31})), calendar.date({2013, 2, 28}));
    EXPECT_EQ(calendar.addingMonths(-2, calendar.date({2013, 3, 15})),
              calendar.date({2013, 1, 15}));
    EXPECT_EQ(calendar.adding(Calendar::Unit::Year, 1, calendar.date({2012, 2, 29})),
              calendar.date({2013, 2, 28}));

    Date evening = calendar.date({2013, 3, 31, 22, 15});
    // This day lost an hour, so midnight lies 21 hours 15 minutes before 22:15. Subtracting the
    // clock time from the instant would land at 23:00 on the day before.
    EXPECT_EQ(calendar.startOfDay(evening), calendar.date({2013, 3, 31}));
    EXPECT_EQ(calendar.startOfMonth(evening), calendar.date({2013, 3, 1}));
    EXPECT_TRUE(calendar.isSameDay(evening, calendar.date({2013, 3, 31, 0, 0, 1})));
    EXPECT_FALSE(calendar.isSameDay(evening, calendar.date({2013, 4, 1})));

    // 1900 and 2000 tell the century rule apart: a year divisible by 100 is a leap year only if
    // 400 divides it too.
    struct Month {
        int year, month, days;
    } months[] = {{2013, 2, 28}, {2012, 2, 29}, {1900, 2, 28},
                  {2000, 2, 29}, {2013, 4, 30}, {2013, 12, 31}};
    for (const auto& m : months) {
        EXPECT_EQ(calendar.numberOfDaysInMonth(calendar.date({m.year, m.month, 10})), m.days)
            << m.year << "-" << m.month;
    }
}

TEST(Calendar, WeeksFollowTheFirstWeekday) {
    pf::ScopedCalendarSettings settings("en_US", "UTC");
    Calendar calendar = Calendar::current();
    Date wednesday = calendar.date({2013, 3, 6, 9});
    EXPECT_EQ(calendar.weekday(wednesday), 4);

    calendar.setFirstWeekday(1);
    // The ordinal is the position within the week, counted from the first weekday, while weekday()
    // stays fixed at 4 for Wednesday. With Monday first it is 3; with Thursday first, Wednesday
    // closes the week as 7.
    EXPECT_EQ(calendar.weekdayOrdinal(wednesday), 4);
    EXPECT_EQ(calendar.startOfWeek(wednesday), calendar.date({2013, 3, 3}));
    calendar.setFirstWeekday(2);
    EXPECT_EQ(calendar.weekdayOrdinal(wednesday), 3);
    EXPECT_EQ(calendar.startOfWeek(wednesday), calendar.date({2013, 3, 4}));
    calendar.setFirstWeekday(5);  // Thursday: the week began the Thursday before
    EXPECT_EQ(calendar.weekdayOrdinal(wednesday), 7);
    EXPECT_EQ(calendar.startOfWeek(wednesday), calendar.date({2013, 2, 28}));
}

TEST(DateFormatter, PatternsStylesAndSymbolsFollowTheLocale) {
    pf::ScopedCalendarSettings settings("de_DE", "Europe/Berlin");
    Date d = utc("2013-03-05T10:00:00Z");
    EXPECT_EQ(pf::DateFormatter("EEEE").string(d), "Dienstag");
    EXPECT_EQ(pf::DateFormatter("LLLL yyyy").string(d), "März 2013");
    EXPECT_EQ(pf::DateFormatter("dd").string(d), "05");
    EXPECT_EQ(pf::DateFormatter("yyyy:MM:dd HH:mm:ss").string(d), "2013:03:05 11:00:00");

    pf::DateFormatter longDate(pf::DateFormatter::Style::Long, pf::DateFormatter::Style::None);
    EXPECT_EQ(longDate.string(d), "5. März 2013");
    // A formatter built from styles takes its pattern from the locale, so changing the locale
    // reorders the parts as well as translating the month.
    longDate.setLocale(pf::Locale("en_US"));
    EXPECT_EQ(longDate.string(d), "March 5, 2013");
    pf::DateFormatter shortTime(pf::DateFormatter::Style::None, pf::DateFormatter::Style::Short);
    shortTime.setLocale(pf::Locale("en_US"));
    shortTime.setTimeZone(*pf::TimeZone::named("America/New_York"));
    // ICU-style English times put a narrow no-break space (U+202F) before AM, so an ordinary space
    // would not compare equal. 10:00 UTC is 5:00 in New York on this date.
    EXPECT_EQ(shortTime.string(d), "5:00\u202FAM");
    EXPECT_EQ(shortTime.dateFormat(), "h:mm\u202Fa");
    EXPECT_EQ(pf::DateFormatter().string(d), "");

    pf::DateFormatter symbols;
    EXPECT_EQ(symbols.monthSymbols().size(), 12u);
    EXPECT_EQ(symbols.monthSymbols()[2], "März");
    // The symbol list starts with Sunday even though the German week starts on Monday; index it by
    // weekday number minus one, not by position in the week.
    EXPECT_EQ(symbols.weekdaySymbols().front(), "Sonntag");
    EXPECT_EQ(symbols.shortWeekdaySymbols().size(), 7u);
    symbols.setLocale(pf::Locale("en_US"));
    EXPECT_EQ(symbols.shortMonthSymbols()[0], "Jan");
}

TEST(DateFormatter, ParsesWholeTextOnly) {
    pf::ScopedCalendarSettings settings("en_US", "Europe/Berlin");
    pf::DateFormatter exif("yyyy:MM:dd HH:mm:ss");
    // The text carries no zone, so it is read in the current one: 11:00 in Berlin is 10:00 UTC.
    EXPECT_EQ(exif.date("2013:03:05 11:00:00"), utc("2013-03-05T10:00:00Z"));
    EXPECT_FALSE(exif.date("2013:03:05 11:00:00 trailing"));
    EXPECT_FALSE(exif.date("2013-03-05"));
    EXPECT_FALSE(exif.date(""));
}

TEST(NumberFormatter, DecimalStyleWithLocaleGrouping) {
    struct Case {
        const char* locale;
        double value;
        int maxFraction;
        const char* text;
    } cases[] = {
        {"en_US", 1.5, 1, "1.5"},         {"en_US", 1536, 0, "1,536"},
        {"de_DE", 1.5, 1, "1,5"},         {"de_DE", 1234567.891, 2, "1.234.567,89"},
        {"en_US", 2.25, 1, "2.2"},        {"en_US", 2.0, 2, "2"},
        {"fr_FR", 1000, 0, "1\u202F000"},
    };
    // 2.25 cut to one digit gives "2.2" because a tie goes to the even digit, and 2.0 shows no
    // zeros although two digits are allowed.
    for (const auto& c : cases) {
        pf::NumberFormatter formatter{pf::Locale(c.locale)};
        formatter.setMaximumFractionDigits(c.maxFraction);
        EXPECT_EQ(formatter.string(c.value), c.text) << c.locale << " " << c.value;
    }
    pf::NumberFormatter en{pf::Locale("en_US")};
    EXPECT_EQ(en.string(int64_t{12345}), "12,345");
    EXPECT_EQ(en.number("12,345"), 12345);
    EXPECT_FALSE(en.number("12 apples"));
    en.setUsesGroupingSeparator(false);
    en.setMinimumFractionDigits(2);
    // The minimum pads the fraction with zeros, and switching grouping off removes the comma.
    EXPECT_EQ(en.string(1536.0), "1536.00");
}

}  // namespace

/*
 * Checks the date type, a count of seconds from 2001-01-01T00:00:00Z, in its conversions to and
 * from Unix time and ISO 8601 text. The current time is read through a replaceable clock, so a
 * test can set and advance it.
 */
#include "platform/foundation/Date.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/dispatch/Clock.h"

namespace {

TEST(Date, UnixConversion) {
    EXPECT_EQ(pf::Date::fromUnixTime(978307200).timeIntervalSinceReferenceDate(), 0);
    // The two epochs lie 978307200 seconds apart: 384170400 + 978307200 = 1362477600.
    EXPECT_EQ(pf::Date(384170400).unixTime(), 1362477600);
    EXPECT_EQ(pf::Date(10.25).addingTimeInterval(-0.25), pf::Date(10));
    EXPECT_LT(pf::Date(1), pf::Date(2));
}

TEST(Date, NowReadsTheInstalledClock) {
    pf::ScopedManualClock clock(1000.5);
    EXPECT_EQ(pf::Date::now(), pf::Date(1000.5));
    clock->advance(2);
    EXPECT_EQ(pf::Date::now(), pf::Date(1002.5));
}

TEST(Date, ParsesISO8601) {
    struct Case {
        const char* text;
        // No value marks text that must be rejected.
        std::optional<double> seconds;
    } cases[] = {
        {"2013-03-05T10:00:00Z", 384170400},
        {"2001-01-01T00:00:00Z", 0},
        {"2001-01-01", 0},
        {"2001-01-01T00:00Z", 0},
        {"2001-01-01T00:00:00", 0},
        {"2001-01-01T01:00:00+01:00", 0},
        {"2000-12-31T19:00:00-0500", 0},
        {"2001-01-01T05:30:00+05", 5 * 3600 + 30 * 60 - 5 * 3600},
        {"2001-01-01T00:00:00.250Z", 0.25},
        {"2000-12-31T23:59:59Z", -1},
        {"1900-01-01T00:00:00Z", -3187296000.0},
        {"2100-02-28T12:00:00Z", 3129192000.0},
        {"2012-02-29T00:00:00Z", 352166400},
        {"2013-02-29T00:00:00Z", std::nullopt},
        {"2013-13-01T00:00:00Z", std::nullopt},
        {"2013-03-05T25:00:00Z", std::nullopt},
        {"2013-03-05 10:00:00Z", std::nullopt},
        {"2013-03-05T10:00:00Zjunk", std::nullopt},
        {"13-03-05", std::nullopt},
        {"", std::nullopt},
    };
    // The zone offset is subtracted, so 05:30 at +05 gives 1800 seconds, and text without a zone
    // is read as UTC.
    for (const auto& c : cases) {
        auto date = pf::Date::parseISO8601(c.text);
        if (!c.seconds) {
            EXPECT_FALSE(date) << c.text;
        } else {
            ASSERT_TRUE(date) << c.text;
            EXPECT_DOUBLE_EQ(date->timeIntervalSinceReferenceDate(), *c.seconds) << c.text;
        }
    }
}

TEST(Date, FarAwayDatesHaveNoISO8601Form) {
    // Values beyond the calendar's range, and NaN, give empty text, so callers must be ready for
    // it.
    EXPECT_EQ(pf::Date(1e300).iso8601(), "");
    EXPECT_EQ(pf::Date(-1e300).iso8601(true), "");
    EXPECT_EQ(pf::Date(std::nan("")).iso8601(), "");
    EXPECT_EQ(pf::Date::distantFuture().iso8601(), "4001-01-01T00:00:00Z");
}

TEST(Date, FormatsISO8601InUTC) {
    struct Case {
        double seconds;
        const char* plain;
        const char* fractional;
    } cases[] = {
        {384170400, "2013-03-05T10:00:00Z", "2013-03-05T10:00:00.000Z"},
        {384170400.999, "2013-03-05T10:00:00Z", "2013-03-05T10:00:00.999Z"},
        {-0.5, "2000-12-31T23:59:59Z", "2000-12-31T23:59:59.500Z"},
        {-3187296000.0, "1900-01-01T00:00:00Z", "1900-01-01T00:00:00.000Z"},
    };
    // Whole seconds are rounded down, not towards zero: -0.5 prints as 23:59:59 with fraction
    // .500, and the plain form parses back as -1.
    for (const auto& c : cases) {
        pf::Date d(c.seconds);
        EXPECT_EQ(d.iso8601(), c.plain);
        EXPECT_EQ(d.iso8601(true), c.fractional);
        EXPECT_EQ(pf::Date::parseISO8601(d.iso8601())->timeIntervalSinceReferenceDate(),
                  std::floor(c.seconds));
    }
}

}  // namespace

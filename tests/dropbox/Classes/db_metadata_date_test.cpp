// The direct reading of the service's dates agrees with the formatter on every text.
#include "dropbox/Classes/DBMetadataDate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dropbox/Classes/DBMetadata.h"
#include "platform/foundation/TimeZone.h"
#include "tests/support/TestSeed.h"

namespace {

// Holds DBMetadataParseDate to the results of DBMetadata's formatter, on regular and irregular
// texts. The first test writes seeded random instants in four time zones and reads each text back
// both ways; the second feeds both readers odd texts and then checks two offsets against the
// epoch.
TEST(DBMetadataDate, AgreesWithTheFormatter) {
    pf::DateFormatter writer("EEE, dd MMM yyyy HH:mm:ss Z");
    writer.setLocale(pf::Locale("en_US_POSIX"));
    std::mt19937 random(vltest::testSeed(7));
    std::uniform_real_distribution<double> instants(-3.2e9, 4.1e9);  // 1900 to 2100
    const char* zones[] = {"UTC", "Europe/Zurich", "America/Los_Angeles", "Asia/Kolkata"};
    for (int i = 0; i < 400; ++i) {
        writer.setTimeZone(*pf::TimeZone::named(zones[i % 4]));
        // The text carries whole seconds, so an instant with a fraction would not equal its own
        // reading.
        pf::Date date = pf::Date::fromUnixTime(std::floor(instants(random)));
        std::string text = writer.string(date);
        EXPECT_EQ(DBMetadataParseDate(text), date) << text;
        EXPECT_EQ(DBMetadataParseDate(text), DBMetadata::dateFormatter().date(text)) << text;
    }
}

// The formatter's answer is the expected value, so this fixes agreement, not whether a wrong
// weekday or hour 24 is accepted.
TEST(DBMetadataDate, UnusualTextsGoToTheFormatter) {
    for (const char* text :
         {"Tue, 02 Jan 2012 15:04:05 +0000", "Mon, 2 Jan 2012 15:04:05 +0000",
          "Mon, 02 Jan 2012 15:04:05 GMT", "Wed, 29 Feb 2012 24:00:00 +0000",
          "Mon, 31 Apr 2012 10:00:00 +0000", "mon, 02 jan 2012 15:04:05 +0000",
          "Mon, 02 Jan 2012 15:04:05 +0000 ", "Mon, 02 Jan 2012 15:04:05 +2400", "", "soon"}) {
        EXPECT_EQ(DBMetadataParseDate(text), DBMetadata::dateFormatter().date(text)) << text;
    }
    // 01:00 at +0100 and 16:00 of the day before at -0800 are both midnight UTC, hence zero.
    EXPECT_EQ(DBMetadataParseDate("Thu, 01 Jan 1970 01:00:00 +0100"), pf::Date::fromUnixTime(0));
    EXPECT_EQ(DBMetadataParseDate("Wed, 31 Dec 1969 16:00:00 -0800"), pf::Date::fromUnixTime(0));
}

}  // namespace

// Number readings: exact where the value fits, clamped (integers, large doubles) or zero
// (tiny doubles) where it does not.
#include "dropbox/Classes/JSON/DBJsonNumber.h"

#include "dropbox/Classes/JSON/DBJsonValue.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Each row pairs a JSON number text with the readings expected of it. The integer reading drops
// the fraction toward zero, so "1.9" gives 1 and "-1.9" gives -1.
struct Reading {
    const char* text;
    int64_t integer;
    double real;
};

// The rows sit on both sides of each limit. One past kMax or kMin stays at that limit, while in
// doubles ...807 and ...808 both round to 2^63. In the row with exponent 25 the digits stand for
// 1e-21, so the value is 10000 even though the mantissa alone would truncate to 0.
const Reading kReadings[] = {
    {"0", 0, 0.0},
    {"-0", 0, -0.0},
    {"123", 123, 123.0},
    {"1.9", 1, 1.9},
    {"-1.9", -1, -1.9},
    {"1e3", 1000, 1000.0},
    {"1.5E1", 15, 15.0},
    {"-2.5e+2", -250, -250.0},
    {"1e-5", 0, 1e-5},
    {"0.000000000000000000001e25", 10000, 10000.0},
    {"9223372036854775807", kMax, 9223372036854775807.0},
    {"9223372036854775808", kMax, 9223372036854775808.0},
    {"-9223372036854775808", kMin, -9223372036854775808.0},
    {"-9223372036854775809", kMin, -9223372036854775809.0},
    {"1234567890123456789012345", kMax, 1.2345678901234568e24},
    {"-1234567890123456789012345", kMin, -1.2345678901234568e24},
    {"1e400", kMax, DBL_MAX},
    {"-1e400", kMin, -DBL_MAX},
    {"1e-400", 0, 0.0},
    {"-1e-400", 0, -0.0},
    {"0e2147483647", 0, 0.0},
    {"1e2147483647", kMax, DBL_MAX},
    {"1e-2147483647", 0, 0.0},
};

TEST(DBJsonNumber, ReadingsAreDefinedForEveryValue) {
    for (const Reading& r : kReadings) {
        DBJsonNumber number{std::string(r.text)};
        EXPECT_EQ(number.int64Value(), r.integer) << r.text;
        EXPECT_EQ(number.doubleValue(), r.real) << r.text;
        // -0.0 == 0.0 holds, so the comparison above cannot notice a lost sign; only the sign bit
        // tells "-0" and "-1e-400" from their positive twins.
        EXPECT_EQ(std::signbit(number.doubleValue()), std::signbit(r.real)) << r.text;
    }
}

TEST(DBJsonNumber, EqualityIsByValue) {
    EXPECT_EQ(DBJsonNumber("1.0"), DBJsonNumber("1e0"));
    EXPECT_EQ(DBJsonNumber("10e-1"), DBJsonNumber("1"));
    EXPECT_EQ(DBJsonNumber("0"), DBJsonNumber("-0.0e7"));
    EXPECT_NE(DBJsonNumber("1"), DBJsonNumber("-1"));
    // The two differ by 1e-25, far below what a double can hold near 1, so equality that went
    // through doubleValue() would fail here.
    EXPECT_NE(DBJsonNumber("1"), DBJsonNumber("1.0000000000000000000000001"));
}

TEST(DBJsonNumber, FactoriesWriteReadableText) {
    EXPECT_EQ(DBJsonNumber::fromInteger(kMin).text(), "-9223372036854775808");
    EXPECT_EQ(DBJsonNumber::fromDouble(0.1).text(), "0.1");
    EXPECT_EQ(DBJsonNumber::fromDouble(1e300).doubleValue(), 1e300);
    EXPECT_TRUE(DBJsonNumberTextIsValid(DBJsonNumber::fromDouble(-2.5e-300).text()));
}

TEST(DBJsonNumber, ValuesBuiltFromCppNumbers) {
    EXPECT_EQ(DBJsonValue(5).number()->text(), "5");
    // This is the largest uint64_t; passed through int64_t it would come out as -1.
    EXPECT_EQ(DBJsonValue(uint64_t{18446744073709551615u}).number()->text(),
              "18446744073709551615");
    EXPECT_EQ(DBJsonValue(true).type(), DBJsonValue::Type::Bool);
    EXPECT_EQ(DBJsonValue(0.25).number()->text(), "0.25");
    EXPECT_TRUE(DBJsonValue(std::nan("")).isNull());
    // The cast selects the C string type; a null pointer of that type has to become JSON null, not
    // a string or a bool.
    EXPECT_TRUE(DBJsonValue(static_cast<const char*>(nullptr)).isNull());
}

TEST(DBJsonNumber, TextValidity) {
    for (const char* valid : {"0", "-0", "1.5", "1e5", "1E+5", "1e-5", "12.30e0010"}) {
        EXPECT_TRUE(DBJsonNumberTextIsValid(valid)) << valid;
    }
    // "1e99999999999" follows the number grammar but is still refused for the size of its
    // exponent.
    for (const char* invalid : {"", "-", "01", "1.", ".5", "1e", "+1", "1e99999999999", "1x"}) {
        EXPECT_FALSE(DBJsonNumberTextIsValid(invalid)) << invalid;
    }
}

}  // namespace

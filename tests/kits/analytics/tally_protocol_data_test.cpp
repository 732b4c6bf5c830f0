// The analytics protocol's byte encodings, intervals and string cut.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kits/analytics/TallyProtocolData.h"

namespace {

using Buffer = TallyProtocolData::Buffer;

// Takes ints so that a case can list byte literals without a cast on each one; the cast keeps the
// low 8 bits of a value.
Buffer bytes(std::initializer_list<int> values) {
    Buffer out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// Takes the head by value, so the caller's buffer stays as it was. The characters go in raw, with
// no length or terminator, which lets an expected value spell out its own length prefix.
Buffer concat(Buffer head, const std::string& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Starts from an empty buffer, so comparing the result checks the whole output: a missing or an
// extra byte fails as well as a wrong one.
Buffer written(const std::function<void(Buffer&)>& append) {
    Buffer data;
    append(data);
    return data;
}

// Reads a big-endian signed 64-bit value.
int64_t readLong(const Buffer& data, size_t at = 0) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) {
        // The shifts work on an unsigned value, where a leading 0xFF byte cannot overflow, and the
        // cast at the end brings the sign back. With fewer than 8 bytes from the given position,
        // at() throws.
        v = (v << 8) | data.at(at + i);
    }
    return static_cast<int64_t>(v);
}

pf::Date unix(double seconds) {
    return pf::Date::fromUnixTime(seconds);
}

TEST(TallyProtocolData, AppendsMatchTheProtocolBytes) {
    const std::string a300(300, 'a');
    const std::string a255(255, 'a');
    Buffer twenty(20);
    for (size_t i = 0; i < twenty.size(); ++i) {
        // The largest value is 19 * 7 = 133, so no two bytes are alike and a lost or swapped byte
        // shows in the comparison.
        twenty[i] = static_cast<uint8_t>(i * 7);
    }
    // Short data carries a two-byte big-endian length, here 0x0014 = 20, before its bytes.
    Buffer twentyWritten = bytes({0x00, 0x14});
    twentyWritten.insert(twentyWritten.end(), twenty.begin(), twenty.end());

    struct Case {
        const char* what;
        std::function<void(Buffer&)> append;
        Buffer expected;
    };
    // Lambdas that capture by reference use the locals above, so the table must not outlive this
    // test body. The 300 and 255 character strings expect the same bytes, since the longer one is
    // cut to 255. A timestamp of 1.0009 s is 1000.9 ms, and truncation gives 1000 = 0x03E8.
    const std::vector<Case> cases = {
        {"int 258", [](Buffer& d) { TallyProtocolData::appendInt(258, d); }, bytes({0, 0, 1, 2})},
        {"ushort 258", [](Buffer& d) { TallyProtocolData::appendUshort(258, d); }, bytes({1, 2})},
        {"long -1", [](Buffer& d) { TallyProtocolData::appendLong(-1, d); }, Buffer(8, 0xFF)},
        {"byte -1", [](Buffer& d) { TallyProtocolData::appendByte(-1, d); }, bytes({0xFF})},
        {"byte 0x1FE", [](Buffer& d) { TallyProtocolData::appendByte(0x1FE, d); }, bytes({0xFE})},
        {"boolean yes and no",
         [](Buffer& d) {
             TallyProtocolData::appendBoolean(true, d);
             TallyProtocolData::appendBoolean(false, d);
         },
         bytes({1, 0})},
        {"float 1.0", [](Buffer& d) { TallyProtocolData::appendFloat(1.0f, d); },
         bytes({0x3F, 0x80, 0, 0})},
        {"double 1.0", [](Buffer& d) { TallyProtocolData::appendDouble(1.0, d); },
         bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
        {"timestamp 1.0009 s after 1970 truncates",
         [](Buffer& d) { TallyProtocolData::appendTimestamp(unix(1.0009), d); },
         bytes({0, 0, 0, 0, 0, 0, 0x03, 0xE8})},
        {"string of 300", [&](Buffer& d) { TallyProtocolData::appendString(a300, d); },
         concat(bytes({0x00, 0xFF}), a255)},
        {"string of 255", [&](Buffer& d) { TallyProtocolData::appendString(a255, d); },
         concat(bytes({0x00, 0xFF}), a255)},
        {"string abc", [](Buffer& d) { TallyProtocolData::appendString("abc", d); },
         bytes({0x00, 0x03, 0x61, 0x62, 0x63})},
        {"empty string", [](Buffer& d) { TallyProtocolData::appendString("", d); }, bytes({0, 0})},
        {"short data of 20", [&](Buffer& d) { TallyProtocolData::appendShortData(twenty, d); },
         twentyWritten},
        {"tiny data of 3",
         [](Buffer& d) {
             // Tiny data has a length prefix of one byte, where short data has two.
             TallyProtocolData::appendTinyData(bytes({9, 8, 7}), d);
         },
         bytes({3, 9, 8, 7})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(c.append), c.expected) << c.what;
    }
}

TEST(TallyProtocolData, AppendsAfterWhatTheBufferHolds) {
    Buffer data = bytes({0xAA});
    TallyProtocolData::appendUshort(1, data);
    EXPECT_EQ(data, bytes({0xAA, 0, 1}));
}

TEST(TallyProtocolData, TimestampsBeforeNineteenSeventyAreNegative) {
    // -1.5 is exact in binary, so rounding plays no part here and the sign is what gets tested.
    Buffer data = written([](Buffer& d) { TallyProtocolData::appendTimestamp(unix(-1.5), d); });
    EXPECT_EQ(readLong(data), -1500);
}

TEST(TallyProtocolData, FortyBitMillisecondsRoundTrip) {
    // 2^40 does not fit in 32 bits, so a narrowing anywhere on the way would show. As seconds it
    // is 1099511627.776, which a double cannot hold exactly, yet the truncating encoder must come
    // back to the same millisecond.
    const int64_t millis = int64_t{1} << 40;
    Buffer data = written([&](Buffer& d) {
        TallyProtocolData::appendTimestamp(unix(static_cast<double>(millis) / 1000.0), d);
    });
    EXPECT_EQ(readLong(data), millis);
}

TEST(TallyProtocolData, IntervalsAreSignedMillisecondsAndZeroWithoutADate) {
    pf::Date early = unix(100.0);
    pf::Date late = unix(101.25);
    // The interval runs from the first date to the second: 101.25 - 100.0 s is 1250 ms, and
    // swapping the dates flips the sign.
    EXPECT_EQ(TallyProtocolData::timeIntervalFrom(early, late), 1250);
    EXPECT_EQ(TallyProtocolData::timeIntervalFrom(late, early), -1250);
    EXPECT_EQ(TallyProtocolData::timeIntervalFrom(std::nullopt, late), 0);
    EXPECT_EQ(TallyProtocolData::timeIntervalFrom(early, std::nullopt), 0);
    // 0.0009 s is not a whole millisecond either way.
    EXPECT_EQ(TallyProtocolData::timeIntervalFrom(early, unix(100.0009)), 0);
    // The difference is -0.9 ms. Cutting toward zero gives 0, where rounding down would give -1.
    EXPECT_EQ(TallyProtocolData::timeIntervalFrom(unix(100.0009), early), 0);
}

TEST(TallyProtocolData, CutsInUTF16UnitsAndKeepsTheUTF8Valid) {
    // 254 ASCII characters, then U+1F600 (a surrogate pair at units 254 and 255), then more.
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string text = std::string(254, 'x') + emoji + "tail";
    // The emoji would end at unit 256, one past the limit of 255. Keeping half of the pair would
    // leave invalid text, so the cut falls back to 254 units.
    Buffer data = written([&](Buffer& d) { TallyProtocolData::appendString(text, d); });
    // The prefix counts the UTF-8 bytes that follow it, not UTF-16 units; the two agree here
    // because the text left is plain ASCII.
    size_t length = (size_t{data[0]} << 8) | data[1];
    ASSERT_EQ(length, data.size() - 2);
    EXPECT_EQ(std::string(data.begin() + 2, data.end()), std::string(254, 'x'));

    // Pairs that fit whole stay whole: 253 units + the pair = 255.
    const std::string fits = std::string(253, 'x') + emoji + "tail";
    EXPECT_EQ(TallyProtocolData::limitStringLength(fits), std::string(253, 'x') + emoji);

    // Three-byte characters: 300 of them are cut to 255, 765 bytes.
    std::string wide;
    for (int i = 0; i < 300; ++i) {
        wide += "\xE2\x82\xAC";  // U+20AC
    }
    // The limit counts UTF-16 units and the prefix counts bytes: 255 units of three bytes each are
    // 765 bytes, and the two prefix bytes make 767.
    data = written([&](Buffer& d) { TallyProtocolData::appendString(wide, d); });
    EXPECT_EQ((size_t{data[0]} << 8) | data[1], 765u);
    EXPECT_EQ(data.size(), 767u);
}

}  // namespace

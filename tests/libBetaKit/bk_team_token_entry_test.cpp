// The team token's entry joins the "bundle_info" map of a body on its way out: where it goes,
// the header that grows, and the bodies left as they are.
#include "libBetaKit/BKTeamTokenEntry.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/BKMsgPackReader.h"

namespace {

using namespace std::string_literals;

// Raw headers as the kit writes them: one byte below 16, else the 16-bit form.
std::string raw(const std::string& text) {
    // A size below 16 fits in the low bits of the one-byte header: "team_token" has 10 bytes, so
    // its header is 0xAA.
    if (text.size() < 16)
        return char(0xA0 | text.size()) + text;
    // The length goes high byte first. The 75-byte token gets DA 00 4B. The first operand has to
    // be a std::string, so that each + appends a byte instead of adding numbers.
    return "\xDA"s + char(text.size() >> 8) + char(text.size() & 0xFF) + text;
}

const std::string kToken =
    "9c1e7a40b3d85f26e0a4c7b19d3f62e8_Xk3Pq9Lm2Vt7Rw4Zy8Nb1Hc6Jd5Fg0Se2Ua7Qo3Ti9";
// This is built from kToken, so it has to stay below it: constants in one file are initialised
// from top to bottom.
const std::string kEntry = raw("team_token") + raw(kToken);
// Two pairs, the second with a nil value. A map of them is headed 0x82, and 0x83 once the token's
// entry has joined.
const std::string kFacts = raw("app_name") + raw("Journal") + raw("uuid") + "\xC0"s;

// The token is set through a static call and outlives a single test, so each test starts with it
// set and clears it afterwards.
class BKTeamTokenEntryTest : public ::testing::Test {
  protected:
    void SetUp() override { BKTeamTokenEntry::set(kToken); }
    void TearDown() override { BKTeamTokenEntry::set(""); }
};

TEST_F(BKTeamTokenEntryTest, TheEntryGoesLastIntoTheFactsWhereverTheyStand) {
    // An array of one map with two members, the second a double of 1.0. The s suffix keeps the
    // zero bytes, which would end a plain literal.
    std::string events = raw("events") + "\x91\x82"s + raw("type") + raw("checkpoint") +
                         raw("duration") + "\xCB\x3F\xF0\0\0\0\0\0\0"s;
    // The same kind of nesting behind a 32-bit array header. Both values have to be stepped over
    // in full before "bundle_info" can be found behind them.
    std::string log = raw("log") + "\xDD\0\0\0\x01\x82"s + raw("Message") + raw("x") + raw("Time") +
                      "\xCE\0\0\0\x07"s;
    struct Case {
        const char* name;
        std::string body, expected;
    } cases[] = {
        {"facts first", "\x82"s + raw("bundle_info") + "\x82"s + kFacts + events,
         "\x82"s + raw("bundle_info") + "\x83"s + kFacts + kEntry + events},
        {"facts after nested values",
         "\x83"s + events + log + raw("bundle_info") + "\x82"s + kFacts,
         "\x83"s + events + log + raw("bundle_info") + "\x83"s + kFacts + kEntry},
        {"empty facts", "\x81"s + raw("bundle_info") + "\x80"s,
         "\x81"s + raw("bundle_info") + "\x81"s + kEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are compared first. The result is then read back as MessagePack, which shows
        // that the raised member count agrees with what follows.
        std::string sent = BKTeamTokenEntry::addTo(c.body);
        EXPECT_EQ(sent, c.expected);
        auto map = vlfake::BKMsgPackReader::read(reinterpret_cast<const uint8_t*>(sent.data()),
                                                 sent.size());
        ASSERT_TRUE(map);
        EXPECT_EQ(map->find("bundle_info")->find("team_token")->raw, kToken);
    }
}

TEST_F(BKTeamTokenEntryTest, FifteenFactsGrowIntoTheSixteenBitHeader) {
    // Fifteen is the largest count a one-byte map header can hold (0x8F). The sixteenth member
    // needs DE 00 10, two bytes more, so the facts behind the header have to move as well.
    std::string facts;
    for (int i = 0; i < 15; ++i)
        facts += raw("key" + std::to_string(i)) + raw("v");
    std::string body = "\x81"s + raw("bundle_info") + "\x8F"s + facts;
    EXPECT_EQ(BKTeamTokenEntry::addTo(body),
              "\x81"s + raw("bundle_info") + "\xDE\x00\x10"s + facts + kEntry);
}

TEST_F(BKTeamTokenEntryTest, BodiesWithoutAPlaceForItStayAsTheyAre) {
    // In the last body the array takes 0x78 as its one element. 0x9C then reads as an array of
    // twelve, of which just two elements are there, so the walk runs out of bytes.
    const std::string unchanged[] = {
        "",
        "\xC0"s,                                                           // not a map
        "\x81"s + raw("device_info") + "\x80"s,                            // no facts
        "\x81"s + raw("bundle_info") + raw("text"),                        // facts not a map
        "\x81"s + raw("bundle_info") + "\x81"s + kEntry,                   // a token already
        "\x81"s + raw("bundle_info") + "\x83"s + kFacts,                   // a member short
        "\x82"s + "\xDD\xFF\xFF\xFF\xFF"s + raw("bundle_info") + "\x80"s,  // a count past the end
        "\x82"s + raw("log") + "\xDD\0\0\0\x01\x78\x9C"s + raw("bundle_info") + "\x80"s,
    };
    for (const std::string& body : unchanged)
        EXPECT_EQ(BKTeamTokenEntry::addTo(body), body) << ::testing::PrintToString(body);
    // With the token cleared, a body that gains the entry in the first test comes back unchanged.
    BKTeamTokenEntry::set("");
    std::string facts = "\x81"s + raw("bundle_info") + "\x80"s;
    EXPECT_EQ(BKTeamTokenEntry::addTo(facts), facts);
}

}  // namespace

// Parse-write-parse on generated documents: every writer layout gives text that parses back
// to the same value and is written again identically.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dropbox/Classes/JSON/DBJsonParser.h"
#include "dropbox/Classes/JSON/DBJsonWriter.h"
#include "tests/support/TestSeed.h"

namespace {

// Builds random values from one seeded engine. Every choice draws from random_, so adding,
// removing or reordering a draw changes all that follow it for a given seed.
class Generator {
  public:
    explicit Generator(unsigned seed) : random_(seed) {}

    DBJsonValue value(int depth) {
        // At depth 0 only cases 0 to 4 can be drawn, all of them scalars, which ends the
        // recursion. Numbers own two cases and so come up twice as often as each other scalar.
        switch (pick(depth > 0 ? 7 : 5)) {
            case 0:
                return DBJsonValue();
            case 1:
                return DBJsonValue(pick(2) == 1);
            case 2:
            case 3:
                return DBJsonValue(number());
            case 4:
                return DBJsonValue(string());
            case 5: {
                DBJsonValue::Array array;
                for (int n = pick(5); n > 0; --n) {
                    array.push_back(value(depth - 1));
                }
                return array;
            }
            default: {
                DBJsonObject object;
                for (int n = pick(6); n > 0; --n) {
                    object.set(string(), value(depth - 1));
                }
                return object;
            }
        }
    }

  private:
    // Returns 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Gives 1 to most digits. An integer part that starts with 0 stops there, since JSON forbids
    // "01"; fractions and exponents may begin with zeros.
    std::string digits(int most, bool leadingZeroAllowed) {
        std::string text(1, static_cast<char>('0' + pick(10)));
        if (text == "0" && !leadingZeroAllowed) {
            return text;
        }
        for (int n = pick(most); n > 0; --n) {
            text += static_cast<char>('0' + pick(10));
        }
        return text;
    }

    DBJsonNumber number() {
        std::string text = pick(3) == 0 ? "-" : "";
        // The longer choice reaches 30 digits, well beyond int64_t, so the round trip has to
        // preserve the text's exact value.
        text += digits(pick(2) ? 3 : 30, false);
        if (pick(3) == 0) {
            text += "." + digits(8, true);
        }
        if (pick(4) == 0) {
            text += "eE"[pick(2)];
            text += std::string("+-").substr(0, pick(2)) + digits(3, true);
        }
        return DBJsonNumber(text);
    }

    std::string string() {
        static const char* const pieces[] = {
            "a",   "Z",    " ",    "\"",   "\\", "/",  "\t",
            "\n",  "\x01", "\x1f", "\x7f", "é",  "東", "\xF0\x9F\x98\x80",
            "",  // NUL, added below
            "key", "0"};
        std::string text;
        for (int n = pick(8); n > 0; --n) {
            // The 17 must match the size of pieces, and 14 is the index of its empty slot. NUL is
            // built by length because as a C string it would add nothing.
            int i = pick(17);
            text += i == 14 ? std::string(1, '\0') : std::string(pieces[i]);  // NUL
        }
        return text;
    }

    std::mt19937 random_;
};

TEST(DBJsonRoundTrip, GeneratedDocumentsAreStable) {
    DBJsonParser parser;
    const unsigned first = vltest::testSeed(1);
    for (unsigned seed = first; seed < first + 300; ++seed) {
        Generator generator(seed);
        // The outer array guarantees a container at the top, as objectWithString refuses bare
        // scalars.
        DBJsonValue original = DBJsonValue::Array{generator.value(5), generator.value(4)};
        // Layout 0 is compact, 1 is human-readable, and 2 is human-readable with sorted keys.
        for (int layout = 0; layout < 3; ++layout) {
            DBJsonWriter writer;
            writer.setHumanReadable(layout > 0);
            writer.setSortKeys(layout == 2);
            auto text = writer.stringWithObject(original);
            ASSERT_TRUE(text) << "seed " << seed;
            auto parsed = parser.objectWithString(*text);
            ASSERT_TRUE(parsed) << "seed " << seed << ": " << *text;
            // Under layout 2 the parsed members come back in sorted order, so this equality must
            // not depend on member order.
            EXPECT_EQ(*parsed, original) << "seed " << seed << ": " << *text;
            EXPECT_EQ(writer.stringWithObject(*parsed), text) << "seed " << seed;
        }
    }
}

}  // namespace

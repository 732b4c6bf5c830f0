/*
 * Checks text helpers that take UTF-8 strings but count and address them in UTF-16 code units,
 * then case mapping, trimming and the enumeration of paragraphs and words. The range tests share
 * kMixed, whose 11 bytes and 7 units drift apart at its two supplementary-plane characters, so
 * confusing the two scales gives a wrong number. Ranges handed to the enumeration callbacks are in
 * bytes, since the tests cut the text with std::string::substr. Expected offsets are literals, so
 * a change to kMixed means working them out again.
 */
#include "platform/foundation/UTF16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace utf16 = pf::UTF16;
using pf::Range;

// "a😀b𠀋c": 😀 (U+1F600) and 𠀋 (U+2000B, supplementary-plane Han) are 4 bytes / 2 units.
const std::string kMixed =
    "a\xF0\x9F\x98\x80"
    "b\xF0\xA0\x80\x8B"
    "c";

TEST(UTF16, LengthsCountCodeUnits) {
    struct Case {
        std::string text;
        size_t units;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"ümlaut", 6},
        {"漢字", 2},
        {"😀", 2},
        {"𠀋𠀋", 4},
        {kMixed, 7},
        {"👍🏽", 4},            // emoji with a skin-tone modifier
        {"👨‍👩‍👧", 8},  // a family: three emoji joined by two ZWJ
        {"\xFF"
         "a",
         2},  // an invalid byte counts as one U+FFFD
    };
    for (const auto& c : cases) {
        // Counting and converting must agree, on malformed input too: a caller may size or index
        // by length() without converting.
        EXPECT_EQ(utf16::length(c.text), c.units) << c.text;
        EXPECT_EQ(utf16::fromUTF8(c.text).size(), c.units) << c.text;
    }
}

TEST(UTF16, ConvertsBothWays) {
    std::u16string wide = utf16::fromUTF8(kMixed);
    EXPECT_EQ(wide, u"a\U0001F600b\U0002000Bc");
    EXPECT_EQ(utf16::toUTF8(wide), kMixed);
    // The escape \xD800 ends at "y" because y is no hex digit; a letter from a to f there would be
    // read as part of the number.
    EXPECT_EQ(utf16::toUTF8(u"x\xD800y"), "x\xEF\xBF\xBDy");  // a lone surrogate becomes U+FFFD
}

// Layout of kMixed, as unit/byte: a at 0/0, 😀 at 1/1, b at 3/5, 𠀋 at 4/6, c at 6/10, end at 7/11.
// Positions up to and including the end are valid; a range that reaches past it, such as {6, 2}
// ending at unit 8, gives nullopt instead of being cut short.
TEST(UTF16, RangesMapBetweenUnitsAndBytes) {
    struct Case {
        // An empty range does not grow: {2, 0} lies between the halves of 😀 and becomes the empty
        // byte range at its start, {1, 0}.
        Range units;
        std::optional<Range> bytes;
        const char* text;
    } cases[] = {
        {{0, 1}, Range{0, 1}, "a"},
        {{1, 2}, Range{1, 4}, "😀"},
        {{3, 1}, Range{5, 1}, "b"},
        {{4, 2}, Range{6, 4}, "𠀋"},
        {{1, 5}, Range{1, 9}, "😀b𠀋"},
        {{1, 6}, Range{1, 10}, "😀b𠀋c"},
        {{0, 7}, Range{0, 11}, nullptr},
        {{7, 0}, Range{11, 0}, ""},
        {{2, 1}, Range{1, 4}, "😀"},  // half a pair grows to the whole character
        {{1, 1}, Range{1, 4}, "😀"},
        {{2, 0}, Range{1, 0}, ""},
        {{6, 2}, std::nullopt, nullptr},
        {{8, 0}, std::nullopt, nullptr},
        {{Range::kNotFound, 0}, std::nullopt, nullptr},
        {{1, Range::kNotFound}, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.units.location << "," << c.units.length);
        EXPECT_EQ(utf16::byteRange(kMixed, c.units), c.bytes);
        // A null text on a mappable range, as for {0, 7}, leaves only the byte range checked; on
        // an unmappable one substring() must give nothing as well.
        if (c.text) {
            EXPECT_EQ(utf16::substring(kMixed, c.units), c.text);
        } else if (!c.bytes) {
            EXPECT_FALSE(utf16::substring(kMixed, c.units));
        }
    }

    // The way back also widens to whole characters: {3, 3} covers bytes 3 to 5, the tail of 😀 and
    // then b, so it becomes units 1 to 3. {10, 2} would end at byte 12 of 11 and has no answer.
    struct Back {
        Range bytes;
        std::optional<Range> units;
    } back[] = {
        {{0, 11}, Range{0, 7}}, {{1, 4}, Range{1, 2}},   {{5, 1}, Range{3, 1}},
        {{6, 4}, Range{4, 2}},  {{2, 1}, Range{1, 2}},   {{11, 0}, Range{7, 0}},
        {{3, 3}, Range{1, 3}},  {{12, 0}, std::nullopt}, {{10, 2}, std::nullopt},
    };
    for (const auto& c : back) {
        EXPECT_EQ(utf16::utf16Range(kMixed, c.bytes), c.units)
            << c.bytes.location << "," << c.bytes.length;
    }
    // Single offsets accept the end position, 7 units or 11 bytes, but nothing beyond it.
    EXPECT_EQ(utf16::byteOffset(kMixed, 3), 5u);
    EXPECT_EQ(utf16::byteOffset(kMixed, 7), 11u);
    EXPECT_EQ(utf16::byteOffset(kMixed, 8), std::nullopt);
    EXPECT_EQ(utf16::utf16Offset(kMixed, 6), 4u);
    EXPECT_EQ(utf16::utf16Offset(kMixed, 11), 7u);
    EXPECT_EQ(utf16::utf16Offset(kMixed, 12), std::nullopt);
}

TEST(UTF16, LongASCIIRunsBesideOtherCharactersCountTheSame) {
    // 10 ASCII, é (2 bytes, 1 unit), 8 ASCII, 😀 (4 bytes, 2 units), "s", then a stray byte.
    const std::string text = "abcdefghij\xC3\xA9klmnopqr\xF0\x9F\x98\x80s\xFF";
    // Units: 10 + 1 + 8 + 2 + 1 + 1 = 23, the stray byte counting as one; bytes: 10 + 2 + 8 + 4 +
    // 1 + 1 = 26.
    EXPECT_EQ(utf16::length(text), 23u);
    EXPECT_EQ(utf16::fromUTF8(text), u"abcdefghij\u00E9klmnopqr\U0001F600s\uFFFD");
    struct Case {
        size_t unit;
        std::optional<size_t> byte;
    } cases[] = {{0, 0},   {9, 9},   {10, 10}, {11, 12}, {18, 19},
                 {19, 20}, {21, 24}, {22, 25}, {23, 26}, {24, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(utf16::byteOffset(text, c.unit), c.byte) << c.unit;
    }
    const std::string ascii(20, 'x');
    EXPECT_EQ(utf16::length(ascii), 20u);
    EXPECT_EQ(utf16::byteOffset(ascii, 20), 20u);
    EXPECT_EQ(utf16::byteOffset(ascii, 21), std::nullopt);
    // Units 8 to 11 are "ijék", and é takes two bytes, so four units become five bytes. The
    // parentheses around the Range keep the macro from splitting at its comma.
    EXPECT_EQ(utf16::byteRange(text, {8, 4}), (Range{8, 5}));
}

TEST(UTF16, CaseMappingIsUnicodeAware) {
    // The last Σ becomes ς and the first σ, so lowercasing depends on the neighbours of a letter,
    // not on each code point alone.
    EXPECT_EQ(utf16::lowercase("ÄÖÜ Straße ΣΑΣ #Tag"), "äöü straße σας #tag");
    EXPECT_EQ(utf16::lowercase("İ"), "i̇");  // no Turkish special case without a locale
    // ß grows to two letters: the result can differ in length, so offsets into the source do not
    // carry over.
    EXPECT_EQ(utf16::uppercase("straße"), "STRASSE");
    EXPECT_EQ(utf16::lowercase("😀𠀋"), "😀𠀋");
}

// trimWhitespace() stops at the first line break: "\n\t a\n" stays whole, although a tab and a
// blank follow the break. U+2029 counts as a line break, U+00A0 and U+3000 as blanks.
TEST(UTF16, TrimsUnicodeWhiteSpace) {
    struct Case {
        const char* text;
        const char* both;
        const char* blanksOnly;
    } cases[] = {
        {"  a b  ", "a b", "a b"},
        {"\n\t a\n", "a", "\n\t a\n"},
        {"\u00A0\u3000x\u2029", "x", "x\u2029"},
        {" \r\n ", "", "\r\n"},
        {"", "", ""},
        {"😀 ", "😀", "😀"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16::trimWhitespaceAndNewlines(c.text), c.both) << c.text;
        EXPECT_EQ(utf16::trimWhitespace(c.text), c.blanksOnly) << c.text;
    }
}

// The first range leaves out the terminator and the second includes it. "\r\n" is one terminator,
// so the "\r" after it ends an empty paragraph of its own; the final "\n" opens no further one.
TEST(UTF16, EnumeratesParagraphs) {
    std::string text = "one\ntwo\r\n\rthree\u2029four\n";
    std::vector<std::string> paragraphs, enclosing;
    utf16::enumerateParagraphs(text, [&](Range r, Range e) {
        paragraphs.push_back(text.substr(r.location, r.length));
        enclosing.push_back(text.substr(e.location, e.length));
        return true;
    });
    EXPECT_EQ(paragraphs, (std::vector<std::string>{"one", "two", "", "three", "four"}));
    EXPECT_EQ(enclosing,
              (std::vector<std::string>{"one\n", "two\r\n", "\r", "three\u2029", "four\n"}));

    int count = 0;
    // Returning false stops the walk: the second call makes count 2, so "c" is not visited. The
    // empty text below makes no call, and count stays 2.
    utf16::enumerateParagraphs("a\nb\nc", [&](Range, Range) { return ++count < 2; });
    EXPECT_EQ(count, 2);
    utf16::enumerateParagraphs("", [&](Range, Range) { return ++count, true; });
    EXPECT_EQ(count, 2);
}

TEST(UTF16, EnumeratesWords) {
    std::string text = "Hello, wörld! It's 2013 — 😀 漢字 #tag";
    std::vector<std::string> words;
    utf16::enumerateWords(text, [&](Range r) {
        words.push_back(text.substr(r.location, r.length));
        return true;
    });
    // The checks need at least six words: the four indexed ones, the last, and one or more from "😀
    // 漢字", whose division is left open. ASSERT stops the test before words[0] or back() could be
    // read from too short a list.
    ASSERT_GE(words.size(), 6u);
    EXPECT_EQ(words[0], "Hello");
    EXPECT_EQ(words[1], "wörld");
    EXPECT_EQ(words[2], "It's");
    EXPECT_EQ(words[3], "2013");
    EXPECT_EQ(words.back(), "tag");
    for (const auto& w : words) {
        EXPECT_EQ(w.find_first_of(" ,!#"), std::string::npos) << w;
    }
}

}  // namespace

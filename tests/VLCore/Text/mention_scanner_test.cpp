// Mentions are found by a hand-written scanner that follows the mention expressions. These tests
// keep the expressions' own search (the way extraction ran it before: tried near each at sign,
// then the end test) and check that the scanner finds exactly the same mentions and lists:
// character by character for the sets, and over many generated texts made of the characters
// where a reading by hand could go wrong (case folding, "RT:", surrogates, long names, "://").
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <unicode/regex.h>
#include <unicode/utf16.h>

#include "VLCore/Text/MentionScanner.h"
#include "VLCore/Text/TweetText.h"
#include "VLCore/Text/TweetTextPatterns.h"
#include "VLCore/Text/TweetTextSearch.h"
#include "tests/VLCore/Text/ScannerComparison.h"
#include "tests/support/TestSeed.h"

namespace {

using Entities = TweetText::Entities;
using Range = TweetTextEntity::Range;
using scannertest::alias;
using scannertest::codePoint;
using scannertest::describe;
using scannertest::randomText;

// The match the expression finds from `position`, trying the starts near each at sign: up to
// three characters before it (a surrogate pair whole) and the sign itself.
bool findNearAtSigns(TweetTextSearch& search, const std::u16string& text, int32_t position) {
    const auto length = static_cast<int32_t>(text.size());
    int32_t untried = position;
    for (int32_t sign = position; sign < length; ++sign) {
        if (text[sign] != u'@' && text[sign] != u'\uFF20') {
            continue;
        }
        int32_t start = sign;
        for (int n = 0; n < 3 && start > untried; ++n) {
            --start;
            if (start > untried && U16_IS_TRAIL(text[start]) && U16_IS_LEAD(text[start - 1])) {
                --start;
            }
        }
        while (start <= sign) {
            if (search.lookingAt(start, length, false)) {
                return true;
            }
            const bool pair =
                U16_IS_LEAD(text[start]) && start + 1 < length && U16_IS_TRAIL(text[start + 1]);
            start += pair ? 2 : 1;
        }
        untried = sign + 1;
    }
    return false;
}

// The mentions and lists as the expressions found them.
Entities expressionMentions(const std::u16string& text) {
    const auto& patterns = TweetTextPatterns::shared();
    const icu::UnicodeString units = alias(text);
    TweetTextSearch mention(*patterns.mentionOrList, units);
    TweetTextSearch mentionEnd(*patterns.mentionEnd, units);
    const auto length = static_cast<int32_t>(text.size());
    Entities result;
    int32_t position = 0;
    while (position < length && findNearAtSigns(mention, text, position)) {
        const int32_t end = mention.end();
        if (end < length && mentionEnd.lookingAt(end, length, true)) {
            position = end + 1;
            continue;
        }
        const auto at = static_cast<size_t>(mention.start(2));
        if (mention.hasGroup(4)) {
            result.emplace_back(TweetTextEntity::ListName,
                                Range{at, static_cast<size_t>(mention.end(4)) - at});
        } else {
            result.emplace_back(TweetTextEntity::ScreenName,
                                Range{at, static_cast<size_t>(mention.end(3)) - at});
        }
        position = end;
    }
    return result;
}

// Every code point of the first plane; beyond it a spread, and each end of the ideograph blocks
// that hashtags may hold there (and the points next to them).
std::vector<UChar32> codePointsToTry() {
    std::vector<UChar32> points;
    for (UChar32 c = 0; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 1009) {
        points.push_back(c);
    }
    for (UChar32 end : {0x20000, 0x2A6DF, 0x2A700, 0x2B73F, 0x2B740, 0x2B81F, 0x2F800, 0x2FA1F}) {
        for (UChar32 c = end - 1; c <= end + 1; ++c) {
            points.push_back(c);
        }
    }
    return points;
}

TEST(MentionScanner, ReadsEveryCharacterAsTheExpressionsDo) {
    const auto& patterns = TweetTextPatterns::shared();
    auto lookingAt = [&](const icu::RegexPattern& pattern, const std::u16string& text,
                         int32_t start, bool anchoring, int group) {
        icu::UnicodeString units = alias(text);
        TweetTextSearch search(pattern, units);
        if (!search.lookingAt(start, static_cast<int32_t>(text.size()), anchoring)) {
            return -2;
        }
        return search.end(group);
    };
    for (UChar32 c : codePointsToTry()) {
        if (c == '@' || c == 0xFF20) {
            continue;  // a sign, not a character around it
        }
        const std::u16string cp = codePoint(c);
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c);
        const auto& mention = *patterns.mentionOrList;
        // In a screen name: "@a" and c.
        const bool nameChar = lookingAt(mention, u"@a" + cp, 0, false, 3) == 3;
        ASSERT_EQ(patterns.screenNameChars.contains(c), nameChar);
        // Before an at sign, away from the text's start.
        const bool before = lookingAt(mention, u" " + cp + u"@a", 1, false, 0) >= 0;
        ASSERT_EQ(!patterns.mentionBarred.contains(c), before);
        // First letter of a list name.
        const bool listStart = lookingAt(mention, u"@a/" + cp, 0, false, 4) >= 0;
        ASSERT_EQ(patterns.listStartChars.contains(c), listStart);
        // Further letters of a list name.
        const bool listChar =
            lookingAt(mention, u"@a/b" + cp, 0, false, 4) == static_cast<int32_t>(4 + cp.size());
        ASSERT_EQ(patterns.listChars.contains(c), listChar);
        // After a mention.
        const bool runsOn = lookingAt(*patterns.mentionEnd, cp, 0, true, 0) >= 0;
        ASSERT_EQ(patterns.latinAccents.contains(c), runsOn);
    }
}

// Pieces of text where a reading by hand could differ from the expressions'.
const std::vector<std::u16string>& pieces() {
    static const std::vector<std::u16string> all = {
        u"@",
        u"@",
        u"@",
        u"\uFF20",
        u"RT",
        u"rt",
        u"Rt:",
        u"RT:",
        u"R",
        u"T",
        u":",
        u"/",
        u"/l",
        u"a",
        u"Z",
        u"_",
        u"0",
        u"9",
        u"-",
        u"\u017F",
        u"\u212A",
        u"\u0130",
        u"\u00E9",
        u"\u00C9",
        u"\u1E9E",
        u"\u0181",
        u"\u02BB",
        u"!",
        u"#",
        u"$",
        u"%",
        u"&",
        u"*",
        u"+",
        u" ",
        u"\n",
        u"\t",
        u"\u3000",
        u"://",
        u".",
        u"abcdefghijklmnopqrst",
        u"uvwxyz01234",
        u"list-name_1234567890abcdefghij",
        u"\xD800",
        u"\xDC00",
        u"\U0001F600",
        u"\U0002000B",
        u"\u65E5",
        u"x@y",
        u"@@",
        u"@a/b",
    };
    return all;
}

TEST(MentionScanner, FindsWhatTheExpressionsFindOnGeneratedText) {
    std::mt19937 random(vltest::testSeed(103));
    for (int i = 0; i < 30000; ++i) {
        const std::u16string text = randomText(random, pieces());
        ASSERT_EQ(TweetText::mentionsOrListsInText(std::u16string_view(text)),
                  expressionMentions(text))
            << describe(text);
    }
}

TEST(MentionScanner, FindsWhatTheExpressionsFindInALongEntry) {
    std::u16string text;
    while (text.size() < 200000) {
        text +=
            u"Coffee with @anna and RT:@bob_1 (@carol/friends-2024), mail x@example.com, "
            u"@verylongscreenname_over_twenty, @\u00E9t\u00E9 @dan\u00E9 @eve://x "
            u"\uFF20\u212Ay @\n";
    }
    const Entities expected = expressionMentions(text);
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_EQ(TweetText::mentionsOrListsInText(std::u16string_view(text)), expected);
}

}  // namespace

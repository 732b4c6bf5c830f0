// Hashtags are found by a hand-written scanner that follows the hashtag expression. These tests
// keep the expression's own search (the way extraction ran it before: tried near each hash sign,
// then the end test) and check that the scanner finds exactly the same tags: character by
// character for the sets, and over many generated texts made of the characters where a reading
// by hand could go wrong (case folding, surrogates, digits, line ends, "&" and "://").
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <unicode/regex.h>
#include <unicode/utf16.h>

#include "VLCore/Text/HashtagScanner.h"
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

// The match the expression finds from `position`, trying the starts near each hash sign: the
// character before it (a surrogate pair whole) and the sign itself.
bool findNearHashSigns(TweetTextSearch& search, const std::u16string& text, int32_t position) {
    const auto length = static_cast<int32_t>(text.size());
    int32_t untried = position;
    for (int32_t sign = position; sign < length; ++sign) {
        if (text[sign] != u'#' && text[sign] != u'\uFF03') {
            continue;
        }
        int32_t start = sign;
        if (start > untried) {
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

bool intersects(const Range& a, const Range& b) {
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

// The hashtags as the expressions found them: group 1 of each match, dropped when it overlaps
// one of `urls` or when the end expression matches right after it.
Entities expressionHashtags(const std::u16string& text, const Entities* urls) {
    const auto& patterns = TweetTextPatterns::shared();
    const icu::UnicodeString units = alias(text);
    TweetTextSearch search(*patterns.hashtag, units);
    TweetTextSearch endSearch(*patterns.hashtagEnd, units);
    const auto length = static_cast<int32_t>(text.size());
    Entities result;
    int32_t position = 0;
    while (position < length && findNearHashSigns(search, text, position)) {
        const Range tag = search.range(1);
        position = search.end();
        if (urls && std::any_of(urls->begin(), urls->end(), [&](const TweetTextEntity& url) {
                return intersects(url.range(), tag);
            })) {
            continue;
        }
        if (search.end(1) < length && endSearch.lookingAt(search.end(1), length, true)) {
            continue;
        }
        result.emplace_back(TweetTextEntity::Hashtag, tag);
    }
    return result;
}

// Every code point of the first plane; beyond it a spread, and each end of the ideograph blocks
// that hashtags may hold there (and the points next to them).
std::vector<UChar32> codePointsToTry() {
    std::vector<UChar32> points;
    for (UChar32 c = 0; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 31) {
        points.push_back(c);
    }
    for (UChar32 end : {0x20000, 0x2A6DF, 0x2A700, 0x2B73F, 0x2B740, 0x2B81F, 0x2F800, 0x2FA1F}) {
        for (UChar32 c = end - 1; c <= end + 1; ++c) {
            points.push_back(c);
        }
    }
    return points;
}

TEST(HashtagScanner, ReadsEveryCharacterAsTheExpressionDoes) {
    const auto& patterns = TweetTextPatterns::shared();
    for (UChar32 c : codePointsToTry()) {
        if (c == '#' || c == 0xFF03) {
            continue;  // a sign, not a character of the tag or before it
        }
        // After "#a" the expression takes c into the tag exactly when it is a tag character.
        const std::u16string inside = u"#a" + codePoint(c);
        icu::UnicodeString insideUnits = alias(inside);
        TweetTextSearch tagSearch(*patterns.hashtag, insideUnits);
        ASSERT_TRUE(tagSearch.lookingAt(0, static_cast<int32_t>(inside.size()), false));
        const bool tagChar = tagSearch.end(1) == static_cast<int32_t>(inside.size());
        ASSERT_EQ(HashtagScanner::isHashtagCharacter(c), tagChar) << "U+" << std::hex << c;

        // Before "#a" (not at the text's start) the expression lets the tag follow c exactly
        // when c is neither "&" nor a tag character.
        const std::u16string before = u" " + codePoint(c) + u"#a";
        icu::UnicodeString beforeUnits = alias(before);
        TweetTextSearch boundarySearch(*patterns.hashtag, beforeUnits);
        const bool boundary =
            boundarySearch.lookingAt(1, static_cast<int32_t>(before.size()), false);
        ASSERT_EQ(c != '&' && !HashtagScanner::isHashtagCharacter(c), boundary)
            << "U+" << std::hex << c;
    }
}

// Pieces of text where a reading by hand could differ from the expression's.
const std::vector<std::u16string>& pieces() {
    static const std::vector<std::u16string> all = {
        u"#",
        u"\uFF03",
        u"#",
        u"#",
        u"&",
        u"&#",
        u"a",
        u"Z",
        u"_",
        u"0",
        u"7",
        u"123",
        u"x9",
        u"\u017F",
        u"\u212A",
        u"\u0130",
        u"\u0131",
        u"\u00E9",
        u"\u00C9",
        u"\u00DF",
        u"\u1E9E",
        u"\u00D7",
        u"\u00F7",
        u"\u03A3",
        u"\u03C3",
        u"\u0400",
        u"\u0527",
        u"\u0528",
        u"\u05D0",
        u"\u0627",
        u"\u200C",
        u"\u0E01",
        u"\uAC00",
        u"\u30A2",
        u"\u3042",
        u"\uFF10",
        u"\uFF21",
        u"\uFF41",
        u"\uFF76",
        u"\u3005",
        u"\u65E5",
        u"\U0002000B",
        u"\U0001F600",
        u"\U0002A6DF",
        u"\U0002A6E0",
        u"\xD800",
        u"\xDBFF",
        u"\xDC00",
        u" ",
        u"\n",
        u"\r\n",
        u"\r",
        u"\u0085",
        u"\u2028",
        u"\t",
        u".",
        u"/",
        u":",
        u"://",
        u"-",
        u"http://x.co/a#b",
        u"www.a.com/#c",
        u"example.org#frag",
        u"#tag",
        u"##",
        u"#1",
        u"$",
        u"@",
        u"(",
    };
    return all;
}

TEST(HashtagScanner, FindsWhatTheExpressionFindsOnGeneratedText) {
    std::mt19937 random(vltest::testSeed(103));
    for (int i = 0; i < 30000; ++i) {
        const std::u16string text = randomText(random, pieces());
        const Entities urls = TweetText::URLsInText(std::u16string_view(text));
        ASSERT_EQ(TweetText::hashtagsInText(std::u16string_view(text), false),
                  expressionHashtags(text, nullptr))
            << describe(text);
        ASSERT_EQ(TweetText::hashtagsInText(std::u16string_view(text), true),
                  expressionHashtags(text, &urls))
            << describe(text);
        ASSERT_EQ(TweetText::hashtagsInText(std::u16string_view(text), urls),
                  expressionHashtags(text, &urls))
            << describe(text);
    }
}

TEST(HashtagScanner, FindsWhatTheExpressionFindsInALongEntry) {
    std::u16string text;
    while (text.size() < 200000) {
        text +=
            u"Walked to the harbour #morning, then coffee (#caf\u00E9 #2024 #2024b) with "
            u"@anna; see http://example.com/notes#top and #\u65E5\u8A18.\n\n&#35;x #a#b "
            u"#tag://x \uFF03\u30BF\u30B0 #_ #\U0002000B\n";
    }
    const Entities urls = TweetText::URLsInText(std::u16string_view(text));
    const Entities expected = expressionHashtags(text, &urls);
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_EQ(TweetText::hashtagsInText(std::u16string_view(text), true), expected);
}

}  // namespace

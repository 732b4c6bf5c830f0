// URL extraction skips long stretches of text that cannot hold a URL before it runs the URL
// expression. These tests check that the skipping never changes a result: random texts built from
// the pieces URLs are made of must give the same URLs as the plain algorithm, which runs the
// expression from every search position to the end of the text.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "VLCore/Text/TweetText.h"
#include "VLCore/Text/TweetTextPatterns.h"
#include "VLCore/Text/TweetTextSearch.h"

// Readable entities in failure messages.
void PrintTo(const TweetTextEntity& entity, std::ostream* out) {
    *out << entity.description();
}

namespace {

using Entities = TweetText::Entities;
using Range = TweetTextEntity::Range;

// The URL algorithm without any skipping.
Entities plainURLs(const icu::UnicodeString& text) {
    const auto& p = TweetTextPatterns::shared();
    TweetTextSearch url(*p.validURL, text);
    TweetTextSearch shortLink(*p.shortLink, text);
    TweetTextSearch ascii(*p.validASCIIDomain, text);
    TweetTextSearch invalidShort(*p.invalidShortDomain, text);
    Entities result;
    const int32_t length = text.length();
    int32_t position = 0;
    while (position < length && url.find(position, length, false)) {
        position = url.end();
        Range found = url.range(3);
        if (url.hasGroup(4)) {
            if (shortLink.lookingAt(url.start(3), url.end(3), true)) {
                found.length = shortLink.range().length;
            }
            result.emplace_back(TweetTextEntity::URL, found);
            continue;
        }
        if (url.end(2) > url.start(2)) {
            const char16_t before = text.charAt(url.end(2) - 1);
            if (before == u'-' || before == u'_' || before == u'.' || before == u'/') {
                continue;
            }
        }
        const int32_t domainEnd = url.end(5);
        int32_t walk = url.start(5);
        bool have = false;
        bool lastInvalid = false;
        Range last;
        while (walk < domainEnd && ascii.find(walk, domainEnd, true)) {
            last = ascii.range();
            have = true;
            lastInvalid = invalidShort.find(ascii.start(), ascii.end(), true);
            if (!lastInvalid) {
                result.emplace_back(TweetTextEntity::URL, last);
            }
            walk = ascii.end();
        }
        if (have && url.hasGroup(7) && static_cast<std::size_t>(url.start(7)) == last.end()) {
            if (lastInvalid) {
                result.emplace_back(TweetTextEntity::URL, last);
            }
            Range extended = last;
            extended.length += url.range(7).length;
            result.back().setRange(extended);
        }
    }
    return result;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    return text.toUTF8String(out);
}

TEST(TweetTextURLSearch, SkippingAgreesWithThePlainSearchOnRandomText) {
    const std::vector<std::u16string> pieces = {
        u".",      u"com", u"co",      u"org",      u"xn--p1ai", u"_",    u"-",     u"/",  u"//",
        u":",      u"80",  u"http://", u"https://", u"t.co/x",   u"日本", u"𠀋",    u" ",  u"a",
        u"ex",     u"#",   u"@",       u"(",        u")",        u"?",    u"q=1",   u"é",  u"＠",
        u"\u3000", u"$",   u"&",       u"!",        u"www",      u"\n",   u"ab.cd", u"foo"};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 40);
    int withURLs = 0;
    for (int i = 0; i < 4000; ++i) {
        std::u16string text;
        for (int n = count(random); n > 0; --n) {
            text += pieces[pick(random)];
        }
        const icu::UnicodeString unicode(false, text.data(), static_cast<int32_t>(text.size()));
        const Entities expected = plainURLs(unicode);
        withURLs += expected.empty() ? 0 : 1;
        ASSERT_EQ(TweetText::URLsInText(std::u16string_view(text)), expected) << utf8(unicode);
    }
    // The pieces must make URLs often enough for the comparison to mean something.
    EXPECT_GT(withURLs, 1000);
}

// A search over a stretch the URL expression would backtrack over quadratically gives up and
// counts as no match, instead of running for minutes.
TEST(TweetTextURLSearch, BudgetTurnsRunawaySearchIntoNoMatch) {
    std::u16string text(20000, u'日');
    text += u"_x.com";
    const icu::UnicodeString unicode(false, text.data(), static_cast<int32_t>(text.size()));
    const auto& p = TweetTextPatterns::shared();
    TweetTextSearch budgeted(*p.validURL, unicode, TweetTextSearch::Budget::PerUnitOfRegion);
    EXPECT_FALSE(budgeted.find(0, unicode.length(), false, true));
    EXPECT_TRUE(budgeted.hitLimit());
    // Ordinary searches stay well inside the budget.
    EXPECT_TRUE(budgeted.find(20000, unicode.length(), false));
    EXPECT_FALSE(budgeted.hitLimit());
    // The extraction goes on past such a run.
    text += u" see http://example.com";
    EXPECT_EQ(TweetText::URLsInText(std::u16string_view(text)).size(), 1u);
}

}  // namespace

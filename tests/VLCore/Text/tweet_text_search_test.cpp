// Extraction runs its expressions only where a match can start (near a top-level domain, a hash
// sign, a dollar sign, an at sign). These tests check that this never changes a result: random
// texts built from the pieces entities are made of must give the same entities as the plain
// algorithms, which run each expression from every search position to the end of the text.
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

// The hashtag and cashtag algorithm without any skipping.
Entities plainTags(const icu::UnicodeString& text, const icu::RegexPattern& pattern,
                   const icu::RegexPattern* endPattern, int type) {
    TweetTextSearch search(pattern, text);
    Entities result;
    const int32_t length = text.length();
    int32_t position = 0;
    while (position < length && search.find(position, length, false)) {
        position = search.end();
        if (endPattern && search.end(1) < length &&
            TweetTextSearch(*endPattern, text).lookingAt(search.end(1), length, true)) {
            continue;
        }
        result.emplace_back(type, search.range(1));
    }
    return result;
}

// The mention algorithm without any skipping.
Entities plainMentions(const icu::UnicodeString& text) {
    const auto& p = TweetTextPatterns::shared();
    TweetTextSearch mention(*p.mentionOrList, text);
    Entities result;
    const int32_t length = text.length();
    int32_t position = 0;
    while (position < length && mention.find(position, length, false)) {
        const int32_t end = mention.end();
        if (end < length && TweetTextSearch(*p.mentionEnd, text).lookingAt(end, length, true)) {
            position = end + 1;
            continue;
        }
        const int group = mention.hasGroup(4) ? 4 : 3;
        const auto at = static_cast<std::size_t>(mention.start(2));
        result.emplace_back(group == 4 ? TweetTextEntity::ListName : TweetTextEntity::ScreenName,
                            Range{at, static_cast<std::size_t>(mention.end(group)) - at});
        position = end;
    }
    return result;
}

std::u16string randomText(std::mt19937& random, const std::vector<std::u16string>& pieces) {
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 40);
    std::u16string text;
    for (int n = count(random); n > 0; --n) {
        text += pieces[pick(random)];
    }
    return text;
}

TEST(TweetTextSearch, TagsAndMentionsAgreeWithThePlainSearchOnRandomText) {
    const std::vector<std::u16string> pieces = {
        u"#",   u"＃", u"$", u"@", u"＠", u"RT", u"rt:",    u":",    u"a",     u"ab",
        u"1",   u"_",  u"&", u"é", u" ",  u"\n", u"日",     u"𠀋",   u"/",     u"://",
        u"x.y", u".",  u"-", u"!", u"AB", u"(",  u"\u3000", u" $ab", u" $xy.z"};
    const auto& p = TweetTextPatterns::shared();
    std::mt19937 random(7);
    int found[3] = {0, 0, 0};
    for (int i = 0; i < 4000; ++i) {
        const std::u16string text = randomText(random, pieces);
        const icu::UnicodeString unicode(false, text.data(), static_cast<int32_t>(text.size()));
        const std::u16string_view view(text);
        const Entities hashtags =
            plainTags(unicode, *p.hashtag, p.hashtagEnd.get(), TweetTextEntity::Hashtag);
        const Entities cashtags = plainTags(unicode, *p.cashtag, nullptr, TweetTextEntity::Cashtag);
        const Entities mentions = plainMentions(unicode);
        ASSERT_EQ(TweetText::hashtagsInText(view, false), hashtags) << utf8(unicode);
        ASSERT_EQ(TweetText::cashtagsInText(view, false), cashtags) << utf8(unicode);
        ASSERT_EQ(TweetText::mentionsOrListsInText(view), mentions) << utf8(unicode);
        found[0] += !hashtags.empty();
        found[1] += !cashtags.empty();
        found[2] += !mentions.empty();
    }
    for (int kind : found) {
        EXPECT_GT(kind, 400) << found[0] << " " << found[1] << " " << found[2];
    }
}

TEST(TweetTextSearch, URLsAgreeWithThePlainSearchOnRandomText) {
    const std::vector<std::u16string> pieces = {
        u".",      u"com", u"co",      u"org",      u"xn--p1ai", u"_",    u"-",     u"/",  u"//",
        u":",      u"80",  u"http://", u"https://", u"t.co/x",   u"日本", u"𠀋",    u" ",  u"a",
        u"ex",     u"#",   u"@",       u"(",        u")",        u"?",    u"q=1",   u"é",  u"＠",
        u"\u3000", u"$",   u"&",       u"!",        u"www",      u"\n",   u"ab.cd", u"foo"};
    std::mt19937 random(20240611);
    int withURLs = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::u16string text = randomText(random, pieces);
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
TEST(TweetTextSearch, BudgetTurnsRunawayURLSearchIntoNoMatch) {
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

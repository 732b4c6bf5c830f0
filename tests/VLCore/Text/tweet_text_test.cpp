/*
 * Checks how entities (URLs, hashtags, mentions, lists and cashtags) are found in tweet text and
 * how tweet length is counted. The table tests run each row's text through an extractor, turn the
 * returned ranges back into text with pieces or describe, and compare the result in order with the
 * expected strings. Ranges are {location, length} in UTF-16 units although the input is mostly
 * UTF-8, so a few tests also check raw numbers and compare the UTF-8 and UTF-16 overloads. The
 * last test runs the extractors on two threads and compares the results with a serial run.
 */
#include "VLCore/Text/TweetText.h"

#include <gtest/gtest.h>

#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/UTF16.h"

// Readable entities in failure messages.
void PrintTo(const TweetTextEntity& entity, std::ostream* out) {
    *out << entity.description();
}

namespace {

using Entities = TweetText::Entities;
using Range = TweetTextEntity::Range;

// The entities as "Type:text" strings, which read better in a failing table row than ranges.
std::vector<std::string> describe(const std::string& text, const Entities& entities) {
    std::vector<std::string> out;
    for (const auto& e : entities) {
        // A range that does not map back to the text gives no value. The placeholder then turns it
        // into an ordinary mismatch in the failing row instead of a crash on an empty optional.
        auto piece = pf::UTF16::substring(text, e.range());
        out.push_back(std::string(TweetTextEntity::typeName(e.type())) + ":" +
                      piece.value_or("<out of range>"));
    }
    return out;
}

// Same mapping as describe but without the type, for extractors that return a single kind of
// entity. The text keeps its leading sign, so a hashtag comes back as "#tag" and not "tag".
std::vector<std::string> pieces(const std::string& text, const Entities& entities) {
    std::vector<std::string> out;
    for (const auto& e : entities) {
        out.push_back(pf::UTF16::substring(text, e.range()).value_or("<out of range>"));
    }
    return out;
}

// One table row. The expected strings are in text order, and an empty list means that the
// extractor must find nothing.
struct Case {
    std::string text;
    std::vector<std::string> expected;
};

// ---- TweetTextEntity

TEST(TweetTextEntity, DescriptionNamesTheTypeAndRange) {
    EXPECT_EQ(TweetTextEntity(TweetTextEntity::URL, {0, 18}).description(),
              "<TweetTextEntity: URL {0, 18}>");
    EXPECT_EQ(TweetTextEntity(TweetTextEntity::ScreenName, {3, 5}).description(),
              "<TweetTextEntity: ScreenName {3, 5}>");
    EXPECT_EQ(TweetTextEntity(TweetTextEntity::Hashtag, {1, 2}).description(),
              "<TweetTextEntity: Hashtag {1, 2}>");
    EXPECT_EQ(TweetTextEntity(TweetTextEntity::ListName, {0, 9}).description(),
              "<TweetTextEntity: ListName {0, 9}>");
    EXPECT_EQ(TweetTextEntity(TweetTextEntity::Cashtag, {7, 4}).description(),
              "<TweetTextEntity: Cashtag {7, 4}>");
    // Type values on either side of the known ones must still give a description, with "(null)" in
    // place of the name.
    EXPECT_EQ(TweetTextEntity(9, {0, 1}).description(), "<TweetTextEntity: (null) {0, 1}>");
    EXPECT_EQ(TweetTextEntity(-1, {0, 1}).description(), "<TweetTextEntity: (null) {0, 1}>");
}

// Location decides first: {4, 1} sorts after {1, 9} although it is shorter. Length breaks a tie,
// so {2, 3} comes before {2, 4}. The two sides have different types, and the equal ranges still
// compare as 0, which shows that the type takes no part in the order.
TEST(TweetTextEntity, CompareOrdersByLocationThenShorterFirst) {
    struct Row {
        Range a, b;
        int expected;
    } rows[] = {
        {{0, 5}, {1, 1}, -1}, {{4, 1}, {1, 9}, 1}, {{2, 3}, {2, 4}, -1},
        {{2, 4}, {2, 3}, 1},  {{2, 3}, {2, 3}, 0},
    };
    for (const auto& row : rows) {
        // One side comes from the factory function and the other from the constructor, so both
        // ways of making an entity are exercised.
        TweetTextEntity a = TweetTextEntity::entityWithType(TweetTextEntity::URL, row.a);
        TweetTextEntity b(TweetTextEntity::Hashtag, row.b);
        EXPECT_EQ(a.compare(b), row.expected) << a.description() << " vs " << b.description();
    }
}

TEST(TweetTextEntity, PropertiesAreWritable) {
    TweetTextEntity e(TweetTextEntity::URL, {1, 2});
    e.setType(TweetTextEntity::Cashtag);
    e.setRange({5, 6});
    EXPECT_EQ(e.type(), TweetTextEntity::Cashtag);
    EXPECT_EQ(e.range(), (Range{5, 6}));
}

// ---- URLs

TEST(TweetTextURLs, Table) {
    const Case cases[] = {
        {"visit http://example.com now", {"http://example.com"}},
        {"HTTPS://WWW.EXAMPLE.COM/A", {"HTTPS://WWW.EXAMPLE.COM/A"}},
        {"https://www.example.co.uk/path?q=1&r=2#frag",
         {"https://www.example.co.uk/path?q=1&r=2#frag"}},
        {"http://example.com:8080/path", {"http://example.com:8080/path"}},
        {"see example.com", {"example.com"}},
        {"www.example.com/path/to/page.html", {"www.example.com/path/to/page.html"}},
        {"a.com b.org", {"a.com", "b.org"}},
        {"end of sentence http://example.com/path.", {"http://example.com/path"}},
        {"list http://example.com/a, http://example.org/b!",
         {"http://example.com/a", "http://example.org/b"}},
        {"(http://example.com/page)", {"http://example.com/page"}},
        {"http://en.example.org/wiki/Thing_(disambiguation)",
         {"http://en.example.org/wiki/Thing_(disambiguation)"}},
        {"http://example.com/a_(b(c)d)e", {"http://example.com/a_(b(c)d)e"}},
        {"http://example.com/café", {"http://example.com/café"}},
        {"http://example.com/?", {"http://example.com/"}},
        {"http://example.com/search?q=x.", {"http://example.com/search?q=x"}},
        {"http://example.xn--p1ai/x", {"http://example.xn--p1ai/x"}},
        {"example.coop", {"example.coop"}},
        // Top-level domains only count when followed by something other than a letter or digit.
        {"example.community", {}},
        {"example.com2", {}},
        {"no url here", {}},
        // Glued to what may not precede a URL.
        {"user@example.com", {}},
        {"xhttp://example.com", {}},
        {"$example.com", {}},
        // Without a protocol, a preceding "-", "_", "." or "/" drops the match.
        {"-example.com", {}},
        {"_example.com", {}},
        {".example.com", {}},
        {"/example.com", {}},
        // A bare two-part domain with a country ending is no URL unless a path follows.
        {"foo.co", {}},
        {"go to foo.co now", {}},
        {"foo.co/bar", {"foo.co/bar"}},
        {"a.foo.co", {"a.foo.co"}},
        {"foo.com", {"foo.com"}},
        // Without a protocol the port and query stay out.
        {"example.com:8080/path", {"example.com"}},
        {"example.com/path?q=1", {"example.com/path"}},
        // A domain glued to other letters: only its ASCII part is the URL.
        {"日本語example.com", {"example.com"}},
        {"日本語example.com日本語test.org", {"example.com", "test.org"}},
        // A short link keeps only the link.
        {"http://t.co/abc123/extra", {"http://t.co/abc123"}},
        {"https://t.co/abc123?x=1", {"https://t.co/abc123"}},
        // ...but a URL that merely carries one in its path is not cut.
        {"http://example.com/r/http://t.co/abc", {"http://example.com/r/http://t.co/abc"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pieces(c.text, TweetText::URLsInText(c.text)), c.expected) << c.text;
    }
}

TEST(TweetTextURLs, RangesAreInUTF16Units) {
    const std::string text = "😀 𠀋 http://example.com";
    const Entities urls = TweetText::URLsInText(text);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0].range(), (Range{6, 18}));
    EXPECT_EQ(urls[0].type(), TweetTextEntity::URL);
    EXPECT_EQ(TweetText::URLsInText(u"😀 𠀋 http://example.com"), urls);
}

// Long stretches that hold no URL are skipped without losing what follows them.
TEST(TweetTextURLs, LongTextBeforeAURLDoesNotHideIt) {
    std::string cjk;
    for (int i = 0; i < 20000; ++i) {
        cjk += "日本語";
    }
    // Each "word." looks like the start of a domain but never reaches a known ending, so the
    // 20,000 repeats give the search many near misses before the real URL.
    std::string dotted;
    for (int i = 0; i < 20000; ++i) {
        dotted += "word.";
    }
    // The second row has no space between the long run and the domain, so the URL must be cut out
    // of the run itself. In the last row the URL is the long part: the quote ends its
    // 60,000-letter path, and the next URL must still be found.
    const Case cases[] = {
        {cjk + " http://example.com", {"http://example.com"}},
        {cjk + "example.com", {"example.com"}},
        {dotted + " http://example.com", {"http://example.com"}},
        {"http://example.com/" + std::string(60000, 'a') + "\" http://example.org",
         {"http://example.com/" + std::string(60000, 'a'), "http://example.org"}},
    };
    for (const auto& c : cases) {
        // The texts run to 60,000 bytes and more, so the failure message shows just the first 40.
        EXPECT_EQ(pieces(c.text, TweetText::URLsInText(c.text)), c.expected)
            << c.text.substr(0, 40);
    }
}

// ---- Hashtags

TEST(TweetTextHashtags, Table) {
    // The false argument turns off the check against URLs, so these rows test the hashtag rules
    // alone. A character that cannot belong to a tag either ends it, as in "#tag-dash", which
    // gives "#tag", or rejects it altogether, as the second hash sign in "#tag#more" does.
    const Case cases[] = {
        {"#tag", {"#tag"}},
        {"a #tag b", {"#tag"}},
        {"#tag.", {"#tag"}},
        {"#one #two", {"#one", "#two"}},
        {"\n#tag", {"#tag"}},
        // Digits alone are no hashtag; a letter or underscore among them is.
        {"#123", {}},
        {"#1a2", {"#1a2"}},
        {"#12_3", {"#12_3"}},
        {"#_", {"#_"}},
        // Glued to a preceding letter, digit or ampersand.
        {"a#tag", {}},
        {"1#tag", {}},
        {"&#tag", {}},
        {"&#39;", {}},
        // Followed by a further hash sign or "://".
        {"#tag#more", {}},
        {"#tag://x", {}},
        {"#tag＃x", {}},
        // After a dropped hashtag the search resumes right at the next hash sign, where there is
        // no preceding character to stand as the boundary.
        {"#a#b #c", {"#c"}},
        // Full-width hash sign.
        {"＃タグ", {"＃タグ"}},
        {"x ＃tag", {"＃tag"}},
        // Letters beyond ASCII.
        {"#café", {"#café"}},
        {"#Привет мир", {"#Привет"}},
        {"#שלום", {"#שלום"}},
        {"#مرحبا", {"#مرحبا"}},
        {"#สวัสดี", {"#สวัสดี"}},
        {"#한국어", {"#한국어"}},
        {"#日本語のタグ。", {"#日本語のタグ"}},
        {"#１２３", {"#１２３"}},
        {"#tag-dash", {"#tag"}},
        {"#", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pieces(c.text, TweetText::hashtagsInText(c.text, false)), c.expected) << c.text;
    }
}

TEST(TweetTextHashtags, SupplementaryPlaneHanHasItsUTF16Range) {
    // Two Han characters and a space put the hash sign at 3. The tag is one unit for the sign plus
    // two for each of the supplementary-plane characters, 1 + 2 + 2 = 5.
    const std::string text = "日记 #𠀋𠂉 end";
    const Entities tags = TweetText::hashtagsInText(text, true);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].range(), (Range{3, 5}));
    EXPECT_EQ(tags[0].type(), TweetTextEntity::Hashtag);
    EXPECT_EQ(TweetText::hashtagsInText(u"日记 #𠀋𠂉 end", true), tags);
}

// Invalid UTF-8 bytes count as the platform's conversion counts them, so ranges map back.
TEST(TweetTextHashtags, RangesAfterInvalidUTF8MapBackToTheText) {
    // The text holds two bytes that are never valid in UTF-8 and a three-byte sequence cut off
    // after two. Comparing the text of the tags rather than numbers checks that extraction and
    // UTF16::substring count such bytes alike. The space after each hex escape also ends it, since
    // a hex digit there would be read as part of the escape.
    const std::string text = "\xff\xfe #tag \xe6\x97 #more";
    EXPECT_EQ(pieces(text, TweetText::hashtagsInText(text, true)),
              (std::vector<std::string>{"#tag", "#more"}));
}

TEST(TweetTextHashtags, StartingAtTheTextStart) {
    const Entities tags = TweetText::hashtagsInText("#first and #second", false);
    ASSERT_EQ(tags.size(), 2u);
    // "#first" fills units 0 to 5, and " and " takes five more, so the second tag starts at 11.
    EXPECT_EQ(tags[0].range(), (Range{0, 6}));
    EXPECT_EQ(tags[1].range(), (Range{11, 7}));
}

TEST(TweetTextHashtags, URLOverlapDropsHashSignsInsideLinks) {
    // With true, the extractor looks for URLs in the text itself and drops hashtags that overlap
    // one. In the first row the letter before the hash sign would already rule the tag out, but in
    // "?tag=#x" the URL check is what removes it.
    const Case checked[] = {
        {"read http://example.com/page#section", {}},
        {"read http://example.com/#/route #real", {"#real"}},
        {"http://example.com/?tag=#x", {}},
        {"example.com/#anchor", {}},
        {"#tag http://example.com", {"#tag"}},
    };
    for (const auto& c : checked) {
        EXPECT_EQ(pieces(c.text, TweetText::hashtagsInText(c.text, true)), c.expected) << c.text;
    }
    // Unchecked, the same hash signs read as hashtags.
    const Case unchecked[] = {
        {"read http://example.com/#section", {"#section"}},
        {"http://example.com/?tag=#x", {"#x"}},
    };
    // A slash or an equals sign is accepted as the boundary before a hash sign, so these tags
    // appear once the URL check is off.
    for (const auto& c : unchecked) {
        EXPECT_EQ(pieces(c.text, TweetText::hashtagsInText(c.text, false)), c.expected) << c.text;
    }
}

TEST(TweetTextHashtags, GivenURLEntitiesDecideTheOverlap) {
    // "#one" covers units 2 to 5 and "#two" units 7 to 10. The covering range takes units 3 and 4,
    // inside the first tag, while the touching range takes units 0 and 1 and ends just before it.
    // The caller's list decides here, although the text holds no URL at all.
    const std::string text = "a #one #two";
    const Entities none;
    EXPECT_EQ(pieces(text, TweetText::hashtagsInText(text, none)),
              (std::vector<std::string>{"#one", "#two"}));
    const Entities covering{{TweetTextEntity::URL, {3, 2}}};
    EXPECT_EQ(pieces(text, TweetText::hashtagsInText(text, covering)),
              std::vector<std::string>{"#two"});
    // Touching is not overlapping.
    const Entities touching{{TweetTextEntity::URL, {0, 2}}};
    EXPECT_EQ(pieces(text, TweetText::hashtagsInText(text, touching)),
              (std::vector<std::string>{"#one", "#two"}));
}

// ---- Mentions and lists

TEST(TweetTextMentions, Table) {
    // Names and list names are cut at their limits instead of being rejected: 20 characters after
    // the at sign and 25 after the slash, so the 26-letter list name loses its "z". A list name
    // may not start with a digit, so "@user/1list" falls back to the plain mention "@user".
    const Case cases[] = {
        {"@user", {"ScreenName:@user"}},
        {"hi @user!", {"ScreenName:@user"}},
        {"(@user)", {"ScreenName:@user"}},
        {"@one @two", {"ScreenName:@one", "ScreenName:@two"}},
        {"＠user", {"ScreenName:＠user"}},
        {"日本＠user", {"ScreenName:＠user"}},
        // Glued to a letter, digit or one of _!#$%&*@.
        {"a@user", {}},
        {"1@user", {}},
        {"email@example.com", {}},
        {"_@user", {}},
        {"!@user", {}},
        // "RT" (with or without a colon) may stand right before the at sign.
        {"RT:@user hi", {"ScreenName:@user"}},
        {"RT@user", {"ScreenName:@user"}},
        {"rt:@user", {"ScreenName:@user"}},
        {"RT: @user", {"ScreenName:@user"}},
        // 21 characters: the first 20 are the name.
        {"@abcdefghijklmnopqrstu", {"ScreenName:@abcdefghijklmnopqrst"}},
        // A further at sign, an accented letter or "://" right after: no mention, and the
        // search resumes one unit later.
        {"@user@other", {}},
        {"@user@@other", {}},
        {"@useré", {}},
        {"@user://x", {}},
        {"@user@ @next", {"ScreenName:@next"}},
        // Lists.
        {"@user/list", {"ListName:@user/list"}},
        {"@user/my-list_2 and more", {"ListName:@user/my-list_2"}},
        {"@user/1list", {"ScreenName:@user"}},
        {"@user/abcdefghijklmnopqrstuvwxyz", {"ListName:@user/abcdefghijklmnopqrstuvwxy"}},
        {"@", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.text, TweetText::mentionsOrListsInText(c.text)), c.expected) << c.text;
    }
}

TEST(TweetTextMentions, ScreenNamesLeaveListsOut) {
    // "@bob/friends" must vanish completely and not shrink to a mention of "@bob".
    const std::string text = "@alice and @bob/friends and ＠carol";
    EXPECT_EQ(describe(text, TweetText::mentionedScreenNamesInText(text)),
              (std::vector<std::string>{"ScreenName:@alice", "ScreenName:＠carol"}));
    EXPECT_EQ(TweetText::mentionedScreenNamesInText(u"@alice and @bob/friends"),
              TweetText::mentionedScreenNamesInText("@alice and @bob/friends"));
}

// A reply is a name at the start of the text, with nothing but white space before it. Unlike a
// mention, its range leaves out the at sign, so "@user" gives {1, 4}. The ideographic space is
// three bytes but one unit, so with the tab and the at sign after it the name starts at 3.
TEST(TweetTextReply, Table) {
    struct Row {
        std::string text;
        std::optional<Range> expected;
    } rows[] = {
        {"@user hello", Range{1, 4}},
        {"  @user", Range{3, 4}},
        {"\u3000\t@user", Range{3, 4}},
        {"＠user", Range{1, 4}},
        {"@abcdefghijklmnopqrstu", Range{1, 20}},
        {"hello @user", std::nullopt},
        {".@user", std::nullopt},
        {"@user@other", std::nullopt},
        {"@useré", std::nullopt},
        {"@ user", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto reply = TweetText::repliedScreenNameInText(row.text);
        // ASSERT leaves the test on a mismatch, so below this line a reply that has a value
        // guarantees that row.expected has one too and may be dereferenced.
        ASSERT_EQ(reply.has_value(), row.expected.has_value()) << row.text;
        if (reply) {
            EXPECT_EQ(reply->type(), TweetTextEntity::ScreenName);
            EXPECT_EQ(reply->range(), *row.expected) << row.text;
        }
    }
}

// ---- Cashtags

TEST(TweetTextCashtags, Table) {
    // A symbol is up to six letters, optionally followed by "." or "_" and a further part. Too
    // many letters reject it: "$ABCDEFG" gives nothing rather than its first six letters, unlike
    // an overlong screen name, which is cut.
    const Case cases[] = {
        {"$AAPL", {"$AAPL"}},
        {"buy $aapl.", {"$aapl"}},
        {"$BRK.A and $RDS_B", {"$BRK.A", "$RDS_B"}},
        {"$ABCDEF", {"$ABCDEF"}},
        {"$ABCDEFG", {}},
        {"x$AAPL", {}},
        {"$AAPL1", {}},
        {"$1", {}},
        {"($AAPL)", {}},
        {"\u3000$AAPL-", {"$AAPL"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pieces(c.text, TweetText::cashtagsInText(c.text, false)), c.expected) << c.text;
    }
    const std::string text = "$ONE $TWO";
    // "$TWO" starts at unit 5, so this range covers just its dollar sign. An overlap of one unit
    // is enough to drop the cashtag.
    const Entities covering{{TweetTextEntity::URL, {5, 1}}};
    EXPECT_EQ(pieces(text, TweetText::cashtagsInText(text, covering)),
              std::vector<std::string>{"$ONE"});
    EXPECT_EQ(pieces(text, TweetText::cashtagsInText(text, true)),
              (std::vector<std::string>{"$ONE", "$TWO"}));
}

// ---- All entities

TEST(TweetTextEntities, AllKindsSortedMentionsInsideOthersDropped) {
    // The text holds one entity of each kind, and the result follows their position in the text,
    // not their type. The "#x" at the end of the link must not show up as a second hashtag.
    const std::string text = "RT @alice: #trip to http://example.com/#x with @carol/crew $FLY";
    EXPECT_EQ(
        describe(text, TweetText::entitiesInText(text)),
        (std::vector<std::string>{"ScreenName:@alice", "Hashtag:#trip", "URL:http://example.com/#x",
                                  "ListName:@carol/crew", "Cashtag:$FLY"}));
    EXPECT_EQ(TweetText::entitiesInText(u"RT @alice: #trip"),
              TweetText::entitiesInText("RT @alice: #trip"));
    EXPECT_TRUE(TweetText::entitiesInText("").empty());

    // A full-width at sign may stand in a domain: the mention inside the URL gives way.
    const std::string glued = "see http://＠bob.com";
    // The mention extractor does not look at URLs, so it reports the name inside the link. The
    // conflict is settled only when entitiesInText combines the kinds.
    EXPECT_EQ(describe(glued, TweetText::mentionsOrListsInText(glued)),
              std::vector<std::string>{"ScreenName:＠bob"});
    EXPECT_EQ(describe(glued, TweetText::entitiesInText(glued)),
              std::vector<std::string>{"URL:http://＠bob.com"});
}

// ---- Tweet length

TEST(TweetTextLength, Table) {
    struct Row {
        std::string text;
        int expected;
    } rows[] = {
        {"", 0},
        {"hello", 5},
        {"https://example.com 123456789", 31},
        {"http://example.com 123456789", 30},
        {"HTTPS://EXAMPLE.COM", 21},
        {"example.com", 20},
        {"a http://a.com b https://b.com c", 7 + 20 + 21},
        // A supplementary-plane character counts once.
        {"😀", 1},
        {"𠀋𠂉", 2},
        // Counted in composed form: e + combining acute is one character.
        {"e\u0301", 1},
        {"Ame\u0301lie", 6},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TweetText::tweetLength(row.text), row.expected) << row.text;
        EXPECT_EQ(TweetText::remainingCharacterCount(row.text), 140 - row.expected) << row.text;
    }
    // The second argument is the length of an http URL and the third that of an https one, so this
    // is 23 plus the space and the "x".
    EXPECT_EQ(TweetText::tweetLength("https://example.com x", 22, 23), 25);
    EXPECT_EQ(TweetText::tweetLength("http://example.com x", 22, 23), 24);
    EXPECT_EQ(TweetText::remainingCharacterCount("http://example.com x", 22, 23), 116);
    EXPECT_EQ(TweetText::tweetLength(u"😀 https://example.com"), 23);
    // The remaining count is not held at zero: 150 characters against the limit of 140 give -10.
    EXPECT_EQ(TweetText::remainingCharacterCount(std::string(150, 'a')), -10);
}

// ---- Threads

// Both threads start at once, so when this test runs first in its process they also race to
// build the shared expressions.
TEST(TweetTextThreads, ConcurrentExtractionsAgreeWithSerialOnes) {
    const std::string texts[] = {
        "RT @alice: #trip to http://example.com/path #日本 $FLY @bob/list",
        "日记 #𠀋𠂉 see www.example.org/a_(b) and ＠carol ＃タグ foo.co/x",
    };
    struct Results {
        Entities entities;
        Entities hashtags;
        int length = 0;
        bool operator==(const Results&) const = default;
    };
    // Sized before the threads start and not resized afterwards. Each thread appends only to its
    // own inner vector, so no lock is needed.
    std::vector<std::vector<Results>> perThread(2);
    // The count must match the number of threads started below. With a higher count,
    // arrive_and_wait would block for good and the joins would never return.
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // The index is captured by value because the loop changes it while the thread runs. The
        // rest is captured by reference and outlives the threads, which are joined before the test
        // ends.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 200; ++i) {
                perThread[t].push_back({TweetText::entitiesInText(texts[t]),
                                        TweetText::hashtagsInText(texts[t], true),
                                        TweetText::tweetLength(texts[t])});
            }
        });
    }
    // Joining makes the threads' results visible here, and it must come before the vector of
    // threads is destroyed, as destroying a joinable std::thread ends the process.
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 2; ++t) {
        // The serial results are computed after the threads have finished. Computing them earlier
        // would build the shared expressions on this thread and remove the race the test wants.
        const Results serial{TweetText::entitiesInText(texts[t]),
                             TweetText::hashtagsInText(texts[t], true),
                             TweetText::tweetLength(texts[t])};
        // Fixed counts keep the comparison from passing on results that are equally empty. The
        // first text holds two hashtags plus a mention, a URL, a cashtag and a list; the second
        // holds two hashtags, two URLs and a mention.
        EXPECT_EQ(serial.entities.size(), t == 0 ? 6u : 5u);
        for (const auto& r : perThread[t]) {
            ASSERT_TRUE(r == serial) << texts[t];
        }
    }
}

}  // namespace

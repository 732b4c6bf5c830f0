// Abbreviation lookup: suffix order, the agnostic cache first, the expand-after modes, the
// longest answer across groups, and key logs with emoji, combining marks and Turkish I.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SnippetFixture.h"
#include "kits/snippets/SNXKit.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using SnxLookupTest = snxtest::SnippetFixture;

// Group mode 2 lets an abbreviation follow any character, so in 'xbtw' both 'tw' and 'btw' end the
// log; the answer is 'btw', which is longer and also ignores case.
TEST_F(SnxLookupTest, TheAgnosticCacheAndLongerSuffixesComeFirst) {
    group({snippet("tw", "t", 0), snippet("btw", "by the way", 1)}, 2);
    EXPECT_EQ(lookup("xbtw"), "btw");
    EXPECT_EQ(lookup("xBTW"), "btw");
    EXPECT_EQ(lookup("xTW"), "-");  // 'tw' is case-sensitive
    EXPECT_EQ(lookup(""), "-");
}

// As the rows show, mode 0 wants whitespace, a control character or the start of the log before
// the abbreviation; mode 1 accepts whatever is neither letter nor digit; mode 2 accepts anything.
// 'bt' fails in all three because the abbreviation is incomplete.
TEST_F(SnxLookupTest, ExpandAfterModes) {
    // Verdicts for expand-after modes 0, 1 and 2.
    struct Case {
        // Literals are split after a hex escape because the escape takes in every hex digit that
        // follows, and the 'b' of 'btw' is one.
        const char* keyLog;
        // The character at index m is the verdict for mode m: "-++" for '-btw' means no expansion
        // in mode 0, but expansion in modes 1 and 2.
        const char* verdicts;
    } cases[] = {
        {"abtw", "--+"},
        {" btw", "+++"},
        {"btw", "+++"},
        {"1btw", "--+"},
        {"-btw", "-++"},
        {"\nbtw", "+++"},
        {"\x03"
         "btw",
         "+++"},
        {"\xC2\xA0"
         "btw",
         "+++"},
        {"\xF0\x9F\x98\x80"
         "btw",
         "-++"},  // an emoji is neither letter nor digit
        {"e\xCC\x81"
         "btw",
         "--+"},  // a combining mark counts as a letter
        {"\xD9\xA3"
         "btw",
         "--+"},  // an Arabic-Indic digit
        {"bt", "---"},
    };
    for (int mode = 0; mode < 3; ++mode) {
        // Without this the group of the previous mode would still answer, and a '-' verdict could
        // fail because of it.
        store->setSnippetGroups({});
        group({snippet("btw", "by the way", 1)}, static_cast<uint32_t>(mode));
        for (const Case& c : cases) {
            EXPECT_EQ(lookup(c.keyLog) == "btw", c.verdicts[mode] == '+')
                << "key log '" << c.keyLog << "' in mode " << mode;
        }
    }
}

TEST_F(SnxLookupTest, TheLongestAnswerOfAllGroupsWins) {
    auto ab = snippet("ab", "1");
    auto cab = snippet("cab", "2");
    group({ab}, 2);
    group({cab});
    // 'ab' is found first, as its group may expand after the 'c', but the later 'cab' has three
    // characters against two and displaces it.
    EXPECT_EQ(store->snippetsForAbbreviation(" cab"), (std::vector<snx::SNXSnippet::Ptr>{cab}));
    // The earlier group wins among equals; shorter answers collected after the longest stay.
    store->setSnippetGroups({});
    auto first = snippet("ab", "first");
    auto second = snippet("ab", "second");
    auto shorter = snippet("b", "third");
    group({first});
    // Mode 2 is needed here: in ' ab' the 'b' follows a letter.
    group({shorter}, 2);
    group({second});
    EXPECT_EQ(store->snippetsForAbbreviation(" ab"),
              (std::vector<snx::SNXSnippet::Ptr>{first, shorter, second}));
    store->setSnippetGroups({});
    group({shorter}, 2);
    group({first});
    // With the groups swapped, 'b' is collected first and then dropped when the longer 'ab' turns
    // up. Whether a shorter answer survives therefore depends on the order of the groups.
    EXPECT_EQ(store->snippetsForAbbreviation(" ab"), (std::vector<snx::SNXSnippet::Ptr>{first}));
}

TEST_F(SnxLookupTest, SuffixesNeverSplitACharacter) {
    auto smile = snippet("x\xF0\x9F\x98\x80", "smile", 0);
    auto accent = snippet("e\xCC\x81", "e acute", 0);
    auto plainE = snippet("cafe", "no accent", 0);
    group({smile, accent, plainE}, 2);
    auto matches = store->snippetMatchesForAbbreviation(" x\xF0\x9F\x98\x80");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].snippet, smile);
    // The space is unit 0, so the match starts at 1. Its length is one unit for 'x' plus a
    // surrogate pair for the emoji, 1 + 2 = 3.
    EXPECT_EQ(matches[0].start, 1u);
    EXPECT_EQ(matches[0].typedLength, 3u);  // UTF-16 units
    // The accent belongs to the 'e': 'cafe' does not end the log, 'é' does.
    EXPECT_EQ(lookup("cafe\xCC\x81"), "e\xCC\x81");
    // The last emoji on its own is no abbreviation, and the one stored with it needs an 'x' in
    // front, not another emoji.
    EXPECT_EQ(lookup("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), "-");
}

TEST_F(SnxLookupTest, DottedAndDotlessIFollowTheLocale) {
    struct Case {
        const char* locale;
        const char* keyLog;
        const char* found;
    } cases[] = {
        {"tr_TR", " \xC4\xB0YI", "iyı"},  // İYI -> iyı
        {"tr_TR", " IYI", "ıyı"},
        {"en_US", " IYI", "iyi"},
        {"en_US", " \xC4\xB0YI", "-"},  // İ -> i + U+0307 in English
    };
    for (const Case& c : cases) {
        // The locale has to be set before the group is built, and the groups emptied for each row,
        // or entries lower-cased under the previous row's locale would answer.
        pf::Locale::setCurrent(pf::Locale(c.locale));
        store->setSnippetGroups({});
        // Caches are keyed in the locale current when they are built.
        group({snippet("iyi", "iyi", 1), snippet("iy\xC4\xB1", "iyı", 1),
               snippet("\xC4\xB1y\xC4\xB1", "ıyı", 1)});
        auto found = store->snippetsForAbbreviation(c.keyLog);
        // Each snippet's text equals its abbreviation, so comparing the text shows which of the
        // three similar spellings was found.
        EXPECT_EQ(found.empty() ? "-" : *found.front()->plainText(), c.found)
            << c.locale << " '" << c.keyLog << "'";
    }
    // The setting is static and outlives this test. The table happens to end in en_US; this line
    // keeps that true when rows are added or reordered.
    pf::Locale::setCurrent(pf::Locale("en_US"));
}

TEST_F(SnxLookupTest, AMatchKeepsWhatWasTypedBeforeIt) {
    // "i̇x" (i + U+0307) is what English lower-casing makes of a typed "İx": the match is two
    // typed units, not the three of the stored abbreviation, so the 'a' before it stays.
    auto dotted = snippet("i\xCC\x87x", "dotted", 1);
    group({dotted}, 2);
    auto matches = store->snippetMatchesForAbbreviation("a\xC4\xB0x");
    ASSERT_EQ(matches.size(), 1u);
    // The log has three units: 'a', 'İ' and 'x'. Counting back the stored abbreviation's three
    // units would give start 0 and take the 'a' along; counting the typed two gives 1.
    EXPECT_EQ(matches[0].start, 1u);
    EXPECT_EQ(matches[0].typedLength, 2u);
}

TEST_F(SnxLookupTest, TheGlobalCaseSwitchActsWhenSnippetsAreCached) {
    snx::SNXSnippet::setGlobalAbbreviationModeIgnoresCase(true);
    // Mode 0 is case-sensitive by itself; 'sig' finds 'Sig' because the global switch is on while
    // the group is cached.
    group({snippet("Sig", "signature", 0)});
    EXPECT_EQ(lookup(" sig"), "Sig");
    snx::SNXSnippet::setGlobalAbbreviationModeIgnoresCase(false);
    EXPECT_EQ(lookup(" sig"), "Sig");  // the entry stays where it was cached
    // This entry is cached with the switch off, so its own mode 0 counts again and 'other' does
    // not match 'Other'.
    group({snippet("Other", "o", 0)});
    EXPECT_EQ(lookup(" other"), "-");
}

TEST_F(SnxLookupTest, ValidityListsAndRemovals) {
    auto a = snippet("btw", "1");
    auto b = snippet("omw", "2");
    auto twinInLater = snippet("xx", "3");
    auto g1 = group({a, b});
    auto g2 = group({twinInLater});
    // Two snippets in different groups now share a UUID, which the lookup by UUID below has to
    // settle.
    twinInLater->setUuidString(a->uuidString());

    EXPECT_TRUE(store->hasValidSnippetFor("btw"));
    EXPECT_FALSE(store->hasValidSnippetFor("xbtw"));  // no delimiter before it
    EXPECT_FALSE(store->hasValidSnippetFor("b"));
    // A space does stand before 'btw' here, so the refusal comes from the extra text: the
    // abbreviation must be the whole string.
    EXPECT_FALSE(store->hasValidSnippetFor("x btw"));
    EXPECT_FALSE(store->hasValidSnippetFor("zz"));

    EXPECT_EQ(store->allSnippets(), (std::vector<snx::SNXSnippet::Ptr>{a, b, twinInLater}));
    EXPECT_EQ(store->groupByUUID(g2->uuidString), g2);
    EXPECT_EQ(store->groupByUUID("none"), nullptr);
    EXPECT_EQ(store->snippetByUUID(a->uuidString()), twinInLater);  // the last group's
    EXPECT_EQ(store->snippetByUUID(b->uuidString()), b);

    // Declared before the observer, whose lambda refers to it, so that it is destroyed after it.
    // The observer is added once both groups exist, so the list holds the keys announced by the
    // removals and not by the setup.
    std::vector<std::string> notices;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        snx::kSNXKeyDidChangeNotification, store.get(), nullptr,
        [&](const pf::Notification& n) { notices.push_back(*n.userInfo["key"].string()); });
    EXPECT_TRUE(store->removeSnippetWithUUID(b->uuidString()));
    EXPECT_EQ(lookup(" omw"), "-");
    EXPECT_FALSE(store->removeSnippetWithUUID("none"));
    EXPECT_TRUE(store->removeGroupWithUUID(g2->uuidString));
    EXPECT_EQ(store->snippetGroups().size(), 1u);
    EXPECT_EQ(lookup(" xx"), "-");
    EXPECT_TRUE(store->deleteGroup(g1));
    EXPECT_TRUE(store->snippetGroups().empty());
    EXPECT_EQ(notices,
              (std::vector<std::string>{"filteredSnippetGroups", "snippets", "filteredSnippets",
                                        "filteredSnippetGroups", "snippets", "filteredSnippets",
                                        "filteredSnippetGroups"}));
}

TEST_F(SnxLookupTest, SettingsAccessorsWorkInMemory) {
    EXPECT_EQ(store->expanderMode(), 0);
    EXPECT_FALSE(store->mobileMeSync());
    EXPECT_TRUE(store->boolForDefaultYesSetting("PlaySound"));
    store->setExpanderMode(1);
    store->setDefaultAbbreviationMode(2);
    store->setMobileMeSync(true);
    // A string that is no number falls back differently in each accessor: the default-yes one
    // stays true, the plain one gives false and the integer one 0.
    store->setValueForSetting("PlaySound", pf::Value("not a number"));
    EXPECT_EQ(store->expanderMode(), 1);
    EXPECT_EQ(store->defaultAbbreviationMode(), 2);
    EXPECT_TRUE(store->mobileMeSync());
    EXPECT_TRUE(store->boolForDefaultYesSetting("PlaySound"));
    EXPECT_FALSE(store->boolForSetting("PlaySound"));
    EXPECT_EQ(store->integerForSetting("PlaySound"), 0);
    EXPECT_EQ(store->settings()["Expander Mode"], pf::Value(1));
    store->clearSettings();
    EXPECT_EQ(store->expanderMode(), 0);
}

TEST_F(SnxLookupTest, TransactionsNestOnOneThread) {
    // Two begins need two completions. The first one, without a save, leaves the outer transaction
    // open; the second ends it, although it is of the other kind.
    store->beginSettingsTransaction();
    store->beginSettingsTransaction();
    EXPECT_TRUE(store->isWithinTransaction());
    store->setExpanderMode(1);  // no save inside
    store->completeTransactionNoSave();
    EXPECT_TRUE(store->isWithinTransaction());
    store->completeTransactionSaveAndNotify(false);
    EXPECT_FALSE(store->isWithinTransaction());
    group({snippet("a", "b")});
    EXPECT_TRUE(store->saveTo(std::nullopt));
    EXPECT_TRUE(store->settings().find("groupsTE2") == nullptr);  // saving keeps nothing
}

}  // namespace

// Snippets and groups: stored keys, type inference, texts, self-stamped dates, the caches and
// change notices, filters, exports and the abbreviation conflict rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SnippetFixture.h"
#include "kits/snippets/SNXKit.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TempContainer.h"

namespace {

using snx::SNXSnippet;
using snx::SNXSnippetGroup;
using SnxModelTest = snxtest::SnippetFixture;

// Must hold one value for each key in keysToStore(); the size check in the round trip fails when a
// key is added there and not here.
pf::Value fullSnippetPlist() {
    pf::Value extra(pf::Value::Dictionary{});
    extra.set("RTF", "{\\rtf1 hi}");
    extra.set("RTFD", pf::Value::Data{1, 2, 3});
    // A key the kit does not know must survive inside extraInfo.
    extra.set("Unknown", 7);
    pf::Value p(pf::Value::Dictionary{});
    p.set("abbreviation", "btw");
    p.set("plainText", "by the way");
    p.set("richText", pf::Value::Data{'r', 't'});
    p.set("label", "Saying");
    // The fractions are exact in binary, so dates can be compared for equality after being written
    // and read.
    p.set("creationDate", pf::Date(100.5));
    p.set("modificationDate", pf::Date(200.25));
    p.set("abbreviationMode", 2);
    p.set("uuidString", "8F1D0C4A-1111-4222-8333-944455556666");
    p.set("flags", 4);
    p.set("extraInfo", extra);
    p.set("lastUsed", pf::Date(300));
    p.set("useCount", 12);
    return p;
}

TEST_F(SnxModelTest, EveryStoredKeyRoundTrips) {
    pf::Value stored = fullSnippetPlist();
    // Equal sizes make sure no stored key is left out of the comparison that follows.
    ASSERT_EQ(stored.size(), SNXSnippet::keysToStore().size());
    auto s = SNXSnippet::fromPlist(stored);
    EXPECT_EQ(s->plist(), stored);
    // Through a binary property list too, as the settings travel.
    auto bytes = pf::PropertyList::writeBinary(s->plist());
    ASSERT_TRUE(bytes);
    auto back = SNXSnippet::fromPlist(*pf::PropertyList::read(*bytes));
    EXPECT_EQ(back->plist(), stored);
    // RTF was put in as text but is answered as bytes.
    EXPECT_EQ(back->RTF(), (pf::Value::Data{'{', '\\', 'r', 't', 'f', '1', ' ', 'h', 'i', '}'}));
    EXPECT_EQ(back->RTFD(), (pf::Value::Data{1, 2, 3}));

    // An absent key stays absent; a snippet without formatted text gets no "extraInfo".
    pf::Value bare(pf::Value::Dictionary{});
    bare.set("abbreviation", "x");
    bare.set("uuidString", "U");
    auto plain = SNXSnippet::fromPlist(bare)->plist();
    EXPECT_EQ(plain.find("extraInfo"), nullptr);
    EXPECT_EQ(plain.find("richText"), nullptr);
    EXPECT_EQ(plain.find("label"), nullptr);
    EXPECT_EQ(plain["uuidString"], pf::Value("U"));
}

TEST_F(SnxModelTest, KeyedArchivesAndReplacementCarryTheStoredKeys) {
    const pf::Value stored = fullSnippetPlist();
    auto s = SNXSnippet::fromPlist(stored);
    auto bytes = pf::KeyedArchiver::archivedData(*s);
    ASSERT_TRUE(bytes);
    auto back = pf::KeyedUnarchiver::unarchiveObject<SNXSnippet>(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->plist(), stored);
    // An archive of something else is no snippet.
    auto g = group({snippet("a", "alpha"), snippet("b", "beta", 1)}, 1);
    g->name = "Greek";
    g->lastUpdate = pf::Date(1000);
    auto groupBytes = pf::KeyedArchiver::archivedData(*g);
    ASSERT_TRUE(groupBytes);
    // The archive is valid but holds a group, so asking for a snippet gives nothing instead of a
    // half-filled one.
    EXPECT_FALSE(pf::KeyedUnarchiver::unarchiveObject<SNXSnippet>(*groupBytes));
    auto groupBack = pf::KeyedUnarchiver::unarchiveObject<SNXSnippetGroup>(*groupBytes);
    ASSERT_TRUE(groupBack);
    EXPECT_EQ(groupBack->name, "Greek");
    EXPECT_EQ(groupBack->uuidString, g->uuidString);
    EXPECT_EQ(groupBack->expandAfterMode, 1u);
    EXPECT_EQ(groupBack->lastUpdate, pf::Date(1000));
    EXPECT_EQ(groupBack->snippetUUIDs, (std::vector<std::string>{g->snippets()[0]->uuidString(),
                                                                 g->snippets()[1]->uuidString()}));

    // Replacing takes every stored key, absent ones included, and the group's caches follow.
    auto member = g->snippets()[0];
    pf::Value other = stored;
    other.erase("label");
    // The replacement has mode 2 and the abbreviation "btw", the member had mode 0 and "a". So the
    // entry leaves the sensitive cache and appears in the agnostic one, while the member stays in
    // its group.
    member->replaceWith(*SNXSnippet::fromPlist(other));
    EXPECT_EQ(member->plist(), other);
    EXPECT_EQ(member->group(), g.get());
    EXPECT_EQ(g->agnosticAbbrevs().count("btw"), 1u);
    EXPECT_EQ(g->sensitiveAbbrevs().count("a"), 0u);
}

// Snippets and groups each have the other's getters and answer them with neutral values. They are
// not alike for dates: a snippet has no lastUpdate() at all, while a group gives date 0 for its
// creation and modification.
TEST_F(SnxModelTest, SnippetsAndGroupsAnswerForEachOther) {
    auto s = snippet("btw", "by the way");
    EXPECT_TRUE(s->snippets().empty());
    EXPECT_EQ(s->source(), "");
    EXPECT_EQ(s->lastUpdate(), std::nullopt);
    EXPECT_EQ(s->lastUpdateDescription(), "");
    EXPECT_EQ(s->updateFrequency(), 0u);
    EXPECT_FALSE(s->suggestAbbreviations());

    auto g = group({s}, 0);
    EXPECT_EQ(g->label(), "");
    EXPECT_EQ(g->abbreviation(), "");
    EXPECT_EQ(g->plainText(), "");
    EXPECT_EQ(g->abbreviationMode(), 0);
    EXPECT_EQ(g->snippetType(), 0u);
    EXPECT_EQ(g->richText(), std::nullopt);
    EXPECT_EQ(g->creationDate(), pf::Date(0));
    EXPECT_EQ(g->modificationDate(), pf::Date(0));
    EXPECT_EQ(g->useCount(), 0u);
}

TEST_F(SnxModelTest, TypeIsInferredWhenTheListHasNone) {
    // A stored type wins, as in the row with flags 1 and type 0. Otherwise the flag 2 gives type
    // 3, the flag 1 gives 2, formatted text gives 1, and nothing gives 0. So flags 3 is type 3,
    // because 2 is looked at before 1.
    struct Case {
        int64_t flags;
        bool rich;
        std::optional<int> type;
        uint32_t expected;
        const char* text;
    } cases[] = {
        {0, false, {}, 0, "plain"},    {0, true, {}, 1, "plain"},     {1, true, {}, 2, "(Script)"},
        {2, false, {}, 3, "(Script)"}, {3, false, {}, 3, "(Script)"}, {1, false, 0, 0, "plain"},
        {-5, false, {}, 0, "plain"},   {0, true, {}, 1, "(Picture)"},
    };
    for (const Case& c : cases) {
        pf::Value p(pf::Value::Dictionary{});
        p.set("flags", c.flags);
        // The expected text picks the input: for "(Picture)" the snippet holds only U+FFFC, the
        // character that stands for an embedded object.
        p.set("plainText", std::string(c.text) == "(Picture)" ? "\xEF\xBF\xBC" : "plain");
        if (c.rich) {
            p.set("richText", pf::Value::Data{1});
        }
        // Left unset otherwise, since it is the missing key that makes the snippet infer its type.
        if (c.type) {
            p.set("snippetType", *c.type);
        }
        auto s = SNXSnippet::fromPlist(p);
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.rich);
        EXPECT_EQ(s->storedSnippetType(), c.expected);
        EXPECT_EQ(s->snippetType(), 0u);  // the getter always answers 0
        EXPECT_EQ(s->plainSnippetReplacementSimplifying(0), c.text);
        // Negative flags count as 0, which is why -5 also ends up as type 0.
        EXPECT_EQ(s->flags(), c.flags < 0 ? 0u : static_cast<uint32_t>(c.flags));
    }
}

// Starting from 0b101, the two low bits are rewritten and the third is left alone: type 3 gives
// 0b110, type 2 gives 0b101, and types 1 and 0 clear both low bits and leave 0b100.
TEST_F(SnxModelTest, TypeSettingRewritesTheScriptFlags) {
    struct Case {
        uint32_t type;
        uint32_t flags;
        bool script;
    } cases[] = {{3, 0b110, true}, {2, 0b101, true}, {1, 0b100, false}, {0, 0b100, false}};
    for (const Case& c : cases) {
        auto s = snippet("a", "b");
        s->setFlags(0b101);
        s->setSnippetTypeUpdatingFlags(c.type);
        EXPECT_EQ(s->flags(), c.flags) << c.type;
        EXPECT_EQ(s->isScriptSnippet(), c.script) << c.type;
    }
}

// The second argument of initWithDictionary() decides about the identifier: true gives the snippet
// a new one, false keeps the one in the dictionary, as a legacy import needs.
TEST_F(SnxModelTest, ImportDictionariesFillTheFields) {
    store->setDefaultAbbreviationMode(2);
    pf::Value d(pf::Value::Dictionary{});
    d.set("Abbreviation", "sig");
    // The length is given because a string made from the bare literal would end at the U+0000 in
    // the middle.
    d.set("Plain Text", std::string("Best,\0 me", 9));
    d.set("Label", "Signature");
    d.set("Creation Date", pf::Date(5));
    d.set("Formatted Text", pf::Value::Data{9});
    d.set("UUID", "KEEP-ME");
    auto imported = SNXSnippet::initWithDictionary(d, true);
    EXPECT_EQ(imported->abbreviation(), "sig");
    EXPECT_EQ(imported->plainText(), "Best, me");  // U+0000 removed
    EXPECT_EQ(imported->label(), "Signature");
    EXPECT_EQ(imported->creationDate(), pf::Date(5));
    // The dictionary has no modification date yet, so the present time is used; the second half
    // adds one and gets that back. The mode works the same way, with the store's default standing
    // in.
    EXPECT_EQ(imported->modificationDate(), pf::Date::now());
    EXPECT_EQ(imported->storedAbbreviationMode(), 2);  // the store's default
    EXPECT_EQ(imported->richText(), pf::Value::Data{9});
    EXPECT_NE(imported->uuidString(), "KEEP-ME");

    d.set("Mode", 1);
    d.set("Modification Date", pf::Date(6));
    auto legacy = SNXSnippet::initWithDictionary(d, false);
    EXPECT_EQ(legacy->uuidString(), "KEEP-ME");
    EXPECT_EQ(legacy->storedAbbreviationMode(), 1);
    EXPECT_EQ(legacy->modificationDate(), pf::Date(6));
}

TEST_F(SnxModelTest, TextsAndNames) {
    auto hello = snippet("h", "Hello%-");
    // Level 0 takes the delimiter mark off the end, levels 1 and 2 keep it.
    EXPECT_EQ(hello->plainSnippetReplacementSimplifying(0), "Hello");
    EXPECT_EQ(hello->plainSnippetReplacementSimplifying(1), "Hello%-");
    EXPECT_EQ(hello->plainSnippetReplacementSimplifying(2), "Hello%-");
    // Level 2 turns each tab and line break into one space and trims both ends, so \r\n leaves two
    // spaces between b and c. Level 0 does not touch this text: its %+ is followed by white space
    // and so is not at the end.
    auto spaced = snippet("", "\t a\tb\r\nc %+ \n");
    EXPECT_EQ(spaced->plainSnippetReplacementSimplifying(2), "a b  c %+");
    EXPECT_EQ(spaced->plainSnippetReplacementSimplifying(0), "\t a\tb\r\nc %+ \n");

    // name() takes the label, then the abbreviation, then the text. defaultLabel() ignores both
    // and goes by the text: a closed %title:...% gives the title, while an unclosed one is
    // ordinary text. Text of white space only has a placeholder for each of the two.
    struct Case {
        const char* abbreviation;
        const char* text;
        const char* label;
        const char* defaultLabel;
        const char* name;
    } cases[] = {
        {"t", "%title:Greeting% Dear sir", "", "Greeting", "t"},
        {"t", "%title:no end", "", "%title:no end", "t"},
        {"", " \n ", "", "(White Space)", "(Empty)"},
        {"", "some\ttext", "", "some text", "some text"},
        {"ab", "x", "Lab", "x", "Lab"},
    };
    for (const Case& c : cases) {
        auto s = snippet(c.abbreviation, c.text);
        // No label is set for these rows, so that the fallbacks are what is tested.
        if (*c.label) {
            s->setLabel(std::string(c.label));
        }
        EXPECT_EQ(s->defaultLabel(), c.defaultLabel) << c.text;
        EXPECT_EQ(s->name(), c.name) << c.text;
    }
    EXPECT_EQ(hello->labelForSort(), "Hello");
    EXPECT_EQ(hello->description(), "SNXSnippet: h -> Hello");
}

TEST_F(SnxModelTest, ObservedChangesStampTheModificationDate) {
    auto s = snippet("a", "b");
    s->setModificationDate(pf::Date::now());
    clock->advance(5);
    s->setPlainText("c");
    // The change came five seconds after the date was set, and the date did not move.
    EXPECT_EQ(s->modificationDate(), pf::Date::now().addingTimeInterval(-5));  // not observing

    s->observe();
    s->setPlainText("d");
    const pf::Date stamped = pf::Date::now();
    EXPECT_EQ(s->modificationDate(), stamped);
    // A date younger than 0.2 seconds is not stamped again, so a quick run of changes keeps the
    // time of the first.
    clock->advance(0.1);
    s->setLabel(std::string("L"));
    EXPECT_EQ(s->modificationDate(), stamped);  // under 0.2 s old
    clock->advance(0.1);
    for (auto change : std::vector<std::function<void()>>{
             [&] { s->setAbbreviation("z"); }, [&] { s->setAbbreviationMode(1); },
             [&] { s->setFlags(1); }, [&] { s->setRichText(pf::Value::Data{1}); },
             [&] { s->setExtraInfo(pf::Value(pf::Value::Dictionary{})); }}) {
        // A full second puts the last stamp well past the 0.2 seconds, so each setter has to stamp
        // the date itself to pass.
        clock->advance(1);
        change();
        EXPECT_EQ(s->modificationDate(), pf::Date::now());
    }
    s->doneObserving();
    clock->advance(1);
    s->setPlainText("e");
    EXPECT_NE(s->modificationDate(), pf::Date::now());
}

// copy() is the same snippet again, with identifier and group, and equals its source.
// mutableCopy() has the same content but does not count as equal.
TEST_F(SnxModelTest, CopiesAndFormattedState) {
    auto g = group({snippet("a", "x")});
    auto s = g->snippets()[0];
    s->setRichText(pf::Value::Data{1});
    s->setRTF(pf::Value::Data{'r'});
    auto copy = s->copy();
    EXPECT_TRUE(copy->isEqual(*s));
    EXPECT_EQ(copy->plist(), s->plist());
    EXPECT_EQ(copy->group(), g.get());
    auto twin = s->mutableCopy();
    EXPECT_FALSE(twin->isEqual(*s));
    EXPECT_EQ(twin->abbreviation(), "a");

    int notices = 0;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        snx::kSNXPreferencePaneUpdateSnippetContent, s.get(), nullptr,
        [&](const pf::Notification&) { ++notices; });
    // Turning formatting off drops the rich text and the RTF together and keeps the plain text.
    // One notice covers the whole change, not one for each field.
    s->setIsFormattedSnippet(false);
    EXPECT_FALSE(s->richText());
    EXPECT_FALSE(s->RTF());
    EXPECT_EQ(s->plainText(), "x");
    EXPECT_EQ(notices, 1);
}

// Mode 0 goes to the sensitive cache under the abbreviation as written, modes 1 and 2 to the
// agnostic one in lower case. The keys here are "ab" in the first, "cd" and "ef" in the second.
TEST_F(SnxModelTest, GroupCachesFollowInsertionsRemovalsAndChanges) {
    auto g = store->createAndAddNewGroup();
    std::vector<std::string> notices;
    auto observer = pf::NotificationCenter::defaultCenter().addObserver(
        snx::kSNXKeyDidChangeNotification, g.get(), nullptr, [&](const pf::Notification& n) {
            notices.push_back(*n.userInfo["key"].string() + ":" + *n.userInfo["change"].string());
        });
    auto sensitive = snippet("ab", "1", 0);
    auto agnostic = snippet("Cd", "2", 1);
    auto following = snippet("EF", "3", 2);
    // A snippet without an abbreviation is a member and sends its insert notice, but neither cache
    // holds it, so four inserts make three entries.
    auto empty = snippet("", "4", 0);
    for (const auto& s : {sensitive, agnostic, following, empty}) {
        g->appendSnippet(s);
    }
    EXPECT_EQ(notices, std::vector<std::string>(4, "snippets:insert"));
    EXPECT_EQ(sensitive->group(), g.get());
    EXPECT_EQ(sensitive->groupUUIDString(), g->uuidString);
    EXPECT_EQ(g->sensitiveAbbrevs().size(), 1u);
    EXPECT_EQ(g->sensitiveAbbrevs().at("ab"), sensitive);
    EXPECT_EQ(g->agnosticAbbrevs().size(), 2u);
    EXPECT_EQ(g->agnosticAbbrevs().at("cd"), agnostic);
    EXPECT_EQ(g->agnosticAbbrevs().at("ef"), following);

    // An abbreviation change moves the entry; a mode change moves it between caches.
    agnostic->setAbbreviation("Gh");
    EXPECT_FALSE(g->agnosticAbbrevs().contains("cd"));
    EXPECT_EQ(g->agnosticAbbrevs().at("gh"), agnostic);
    sensitive->setAbbreviationMode(1);
    EXPECT_TRUE(g->sensitiveAbbrevs().empty());
    EXPECT_EQ(g->agnosticAbbrevs().at("ab"), sensitive);

    // Removal rebuilds, and the removed snippet no longer points at the group.
    notices.clear();
    auto removed = g->removeSnippetAtIndex(0);
    EXPECT_EQ(removed, sensitive);
    // The snippet points to its group by plain pointer, so it has to be cleared when the snippet
    // leaves: the snippet can outlive the group.
    EXPECT_EQ(removed->group(), nullptr);
    EXPECT_FALSE(g->agnosticAbbrevs().contains("ab"));
    EXPECT_EQ(notices, std::vector<std::string>{"snippets:remove"});
}

// A cache holds one snippet per abbreviation, and the later member wins. The earlier one is only
// hidden: it is still in the group and must come back when the later one gives the abbreviation
// up.
TEST_F(SnxModelTest, DuplicatesHideEntriesUntilARebuildLetsTheLaterWin) {
    auto first = snippet("dup", "first");
    auto second = snippet("dup", "second");
    auto g = group({first, second});
    EXPECT_EQ(g->sensitiveAbbrevs().at("dup"), second);
    // Renaming the later one uncovers the earlier.
    second->setAbbreviation("other");
    EXPECT_EQ(g->sensitiveAbbrevs().at("dup"), first);
    second->setAbbreviation("dup");
    // A rebuild goes through the members in order, so second, coming later, takes the entry from
    // first again.
    g->redoCaches();
    EXPECT_EQ(lookup(" dup"), "dup");
    EXPECT_EQ(store->snippetsForAbbreviation(" dup").front(), second);
    g->deleteSnippet(first);
    // Deleting the hidden duplicate must not take the entry of the one that is in use.
    EXPECT_EQ(g->sensitiveAbbrevs().at("dup"), second);
    EXPECT_EQ(g->snippets().size(), 1u);
}

TEST_F(SnxModelTest, FiltersIgnoreCaseAndDiacritics) {
    auto cafe = snippet("cf", "Meet at the Café");
    auto naive = snippet("nv", "x");
    naive->setLabel(std::string("NAÏVE"));
    auto other = snippet("XYZ", "nothing");
    auto g = group({cafe, naive, other});
    struct Case {
        const char* filter;
        std::vector<std::string> expected;
    } cases[] = {
        {"CAFE", {"cf"}},    {"naive", {"nv"}}, {"yz", {"XYZ"}},
        {"é", {"cf", "nv"}}, {"zzz", {}},       {"", {"cf", "nv", "XYZ"}},
    };
    for (const Case& c : cases) {
        store->setFilter(std::string(c.filter));
        std::vector<std::string> got;
        for (const auto& s : g->filteredSnippets()) {
            got.push_back(s->abbreviation());
        }
        EXPECT_EQ(got, c.expected) << c.filter;
    }
    // Descending and by character code, so capitals come after the small letters: n, c, X.
    store->setSortDescriptors({{"abbreviation", false}});
    store->setFilter(std::nullopt);
    std::vector<std::string> sorted;
    for (const auto& s : g->filteredSnippets()) {
        sorted.push_back(s->abbreviation());
    }
    EXPECT_EQ(sorted, (std::vector<std::string>{"nv", "cf", "XYZ"}));
    EXPECT_EQ(g->snippetCount(), 3u);
}

TEST_F(SnxModelTest, GroupListsExportsAndCopies) {
    vltest::TempContainer container;
    auto g = group({snippet("a", "alpha"), snippet("b", "beta%|", 1)}, 1);
    g->name = "Greek";
    g->lastUpdate = pf::Date(1000);
    g->soundPreference = "Pop";
    pf::Value list = g->plist();
    // A group stores its members' identifiers in order, not the snippets; plistWithSnippets()
    // below is the form that carries them.
    EXPECT_EQ(list["snippetUUIDs"], pf::Value(pf::Value::Array{g->snippets()[0]->uuidString(),
                                                               g->snippets()[1]->uuidString()}));
    auto back = SNXSnippetGroup::fromPlist(list);
    EXPECT_EQ(back->snippetUUIDs, (std::vector<std::string>{g->snippets()[0]->uuidString(),
                                                            g->snippets()[1]->uuidString()}));
    pf::Value stored = list, reread = back->plist();
    stored.erase("snippetUUIDs");  // plist() takes them from the members, which are not here
    reread.erase("snippetUUIDs");
    EXPECT_EQ(reread, stored);
    EXPECT_EQ(g->plistWithSnippets()["snippetPlists"].size(), 2u);

    const std::string path = container->documentsPath() + "/Greek.snippad";
    ASSERT_TRUE(g->exportTo(path));
    auto text = pf::FileManager::contentsOfFile(path);
    ASSERT_TRUE(text);
    auto read = pf::PropertyList::read(*text);
    ASSERT_TRUE(read);
    // The exported file keeps the group's own values under groupInfo and the snippets beside them
    // in snippetsTE2, read back here the way settings are.
    EXPECT_EQ((*read)["groupInfo"]["groupName"], pf::Value("Greek"));
    EXPECT_EQ((*read)["groupInfo"]["expandAfterMode"], pf::Value(1));
    const pf::Value::Array* exported = (*read)["snippetsTE2"].array();
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->size(), 2u);
    auto second = SNXSnippet::fromPlist((*exported)[1]);
    EXPECT_EQ(second->abbreviation(), "b");
    EXPECT_EQ(second->plainText(), "beta%|");
    EXPECT_EQ(second->storedAbbreviationMode(), 1);
    EXPECT_EQ(second->uuidString(), g->snippets()[1]->uuidString());

    auto copy = g->mutableCopy();
    EXPECT_EQ(copy->name, "Greek copy");
    EXPECT_TRUE(copy->writable);
    EXPECT_TRUE(copy->source.empty());
    EXPECT_NE(copy->uuidString, g->uuidString);
    ASSERT_EQ(copy->snippets().size(), 2u);
    // The copied snippets get identifiers of their own; sharing them would make two snippets
    // answer to one identifier.
    EXPECT_NE(copy->snippets()[0]->uuidString(), g->snippets()[0]->uuidString());
    EXPECT_EQ(copy->snippets()[0]->group(), copy.get());
    // The copy's caches are built too: only "b", with mode 1, is in the agnostic one.
    EXPECT_EQ(copy->agnosticAbbrevs().size(), 1u);

    EXPECT_EQ(g->groupSaveDuplicateTitle(), "Save a copy of group \"Greek\"...");
    EXPECT_EQ(g->groupPrintTitle(), "Print group \"Greek\"...");
    EXPECT_EQ(g->sourceTypeName(), "Local");
    // The type follows from the address in source: none is local, file gives 2 and https gives 3.
    g->source = "file:///x.txt";
    EXPECT_EQ(g->sourceType(), 2u);
    g->source = "https://example.org/x";
    EXPECT_EQ(g->sourceType(), 3u);
    EXPECT_EQ(g->lastModified(), pf::Date::now());
    // Date 1000 is 16 minutes and 40 seconds after the start of 2001 in UTC, shown in a zone one
    // hour ahead. Before AM stands U+202F, a narrow no-break space, not an ordinary one.
    EXPECT_EQ(g->lastUpdateDescription(), "Last updated: Jan 1, 2001, 1:16\u202fAM");
}

TEST_F(SnxModelTest, SyncRecords) {
    auto s = snippet("sr", "sync me");
    auto g = group({s});
    pf::Value record = s->syncRecord();
    EXPECT_EQ(record["com.apple.syncservices.RecordEntityName"],
              pf::Value("net.vorlin.SnipPad.Snippet"));
    EXPECT_EQ(record["group"], pf::Value(pf::Value::Array{g->uuidString}));
    auto back = SNXSnippet::initWithSyncRecord(record);
    EXPECT_EQ(back->abbreviation(), "sr");
    EXPECT_EQ(back->uuidString(), s->uuidString());
    // The record names the group, but making a snippet from it does not attach it; only
    // updateFromDictionary() finds the group by its identifier and sets it.
    EXPECT_EQ(back->group(), nullptr);
    back->updateFromDictionary(record);
    EXPECT_EQ(back->group(), g.get());
    EXPECT_EQ(g->syncRecord()["snippets"], pf::Value(pf::Value::Array{s->uuidString()}));
    EXPECT_FALSE(g->doesSync());
    store->setMobileMeSync(true);
    EXPECT_TRUE(g->doesSync());
}

// Expected verdicts for the modes (M, G) = (0,0) (0,1) (0,2) (1,0) ... (2,2): '-' none,
// 'U' already in use, 'I' interfere.
TEST_F(SnxModelTest, ConflictMessagesFollowTheExpanderMode) {
    // Each verdict string is read at m * 3 + g, so the typed snippet with mode 1 against a stored
    // one with mode 0 is at index 3.
    struct Case {
        int expanderMode;
        const char* typed;   // A
        const char* stored;  // B
        const char* verdicts;
    } cases[] = {
        {0, "ab", "ab", "UUUUUUUUU"},  {1, "ab", "ab", "UUUUUUUUU"},  {0, "ab", "abc", "IIIIIIIII"},
        {1, "ab", "abc", "---------"}, {0, "abc", "ab", "IIIIIIIII"}, {0, "ab", "AB", "-IIIIIIII"},
        {1, "ab", "AB", "-IIIIIIII"},  {0, "ab", "ABC", "-IIIIIIII"}, {1, "ab", "ABC", "---------"},
        {0, "xy", "ab", "---------"},
    };
    for (const Case& c : cases) {
        for (int m = 0; m < 3; ++m) {
            for (int g = 0; g < 3; ++g) {
                // Groups of the round before would add conflicts of their own, so each of the nine
                // combinations starts from none.
                store->setSnippetGroups({});
                store->setExpanderMode(c.expanderMode);
                auto own = snippet(c.typed, "own", m);
                group({own, snippet(c.stored, "other", g), snippet("", "empty", 0)});
                // The snippet being edited is passed along so that it is not compared with itself.
                // The third member, with no abbreviation, must not conflict with anything either.
                auto error = SNXSnippet::createTESnippetErrorForAbbreviation(c.typed, m, own.get());
                char verdict = c.verdicts[m * 3 + g];
                SCOPED_TRACE(testing::Message() << c.expanderMode << " " << c.typed << "/"
                                                << c.stored << " M" << m << " G" << g);
                if (verdict == '-') {
                    // The message is built only if the check fails, and then there is an error to
                    // show.
                    EXPECT_FALSE(error) << *error;
                } else if (verdict == 'U') {
                    EXPECT_EQ(error, "Error: The abbreviation \"" + std::string(c.typed) +
                                         "\" is already in use!");
                } else {
                    EXPECT_EQ(error, "Error: The abbreviations \"" + std::string(c.typed) +
                                         "\" and \"" + c.stored + "\" interfere with each other!");
                }
                // The own snippet alone never conflicts.
                EXPECT_EQ(own->teSnippetAbbreviationError().empty(), verdict == '-');
            }
        }
    }
}

TEST_F(SnxModelTest, WarningsAreCachedAndClearedByChanges) {
    auto a = snippet("ab", "1");
    auto b = snippet("ab", "2");
    group({a, b});
    // Asking is what computes the warning and stores it; warning() afterwards only reports what is
    // stored.
    EXPECT_FALSE(a->teHasValidSnippetAbbreviation());
    EXPECT_TRUE(a->warning());
    b->setAbbreviation("cd");  // b held no warning: a's stays cached
    EXPECT_TRUE(a->warning());
    a->setAbbreviation("ef");  // a's own warning clears every warning
    EXPECT_FALSE(a->warning());
    EXPECT_TRUE(a->teHasValidSnippetAbbreviation());
    // An empty abbreviation is no error, even though it cannot be typed.
    EXPECT_EQ(snippet("", "x")->teSnippetAbbreviationError(), "");
}

}  // namespace

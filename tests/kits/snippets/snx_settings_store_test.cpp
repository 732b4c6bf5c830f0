// The snippet settings store: where the settings come from, the freshness check, loading the
// groups, transactions, and that nothing the kit does writes the shared settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "kits/snippets/SNXDelegateController.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "tests/kits/snippets/SettingsGenerator.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Gate.h"
#include "tests/support/RunLoopPump.h"

namespace {

using snxtest::GenGroup;
using snxtest::GenSnippet;

// The first field, S1, is what a group's member list must name for the snippet to land in that
// group; hello is the abbreviation the lookups in these tests find.
const GenSnippet kHello{"S1", "hello", "Hello there", 0, ""};

// Varies only the group's name, so a test can tell from the name alone which of several sources
// the settings came from.
pf::Value oneGroup(const std::string& name = "Mine") {
    return snxtest::settingsWith({{"G1", name, {"S1"}}}, {kHello});
}

// Goes through settings(), so it shows which source was read without needing load() to have built
// any groups.
class SnippetSettingsStore : public snxtest::SettingsFixture {
  protected:
    // The name of the first group in the settings (not the loaded groups).
    std::string firstGroupName() {
        // The local keeps the value alive while groups points into it.
        pf::Value settings = store->settings();
        const pf::Value::Array* groups = settings["groupsTE2"].array();
        // A missing or empty list gives a dash, so a test fails on a comparison instead of on a
        // null pointer.
        return groups && !groups->empty() ? *groups->front()["name"].string() : "-";
    }
};

// Takes the sources away one after the other. clearSettings() comes before each new read, since
// otherwise the settings already in memory would answer and the changed source would not be looked
// at.
TEST_F(SnippetSettingsStore, SourcesInOrderPasteboardResourceEmpty) {
    // The pasteboard first, with the time of the read.
    publish(oneGroup());
    EXPECT_EQ(firstGroupName(), "Mine");
    // The fixture's clock stands at this value until a test advances it, which is why read times
    // can be compared exactly here and in the tests below.
    EXPECT_EQ(store->settingsLastLoaded(), pf::Date(387033600.0));

    // Unreadable text: logged, then the resource.
    std::string resource = container.writeFile(
        "Default.snippad", *pf::PropertyList::writeXML(oneGroup("From the resource")));
    store->setDefaultSettingsPath(resource);
    // Three ways to fail: XML cut off in the middle, bytes that are no property list, and a
    // well-formed list whose root is an array where a dictionary is needed. They share one log
    // message and the same way on to the resource.
    for (const char* bad : {"<?xml version=\"1.0\"?><plist><dict><key>a</key>", "garbage \x01\xFF",
                            "<plist><array><string>no dictionary</string></array></plist>"}) {
        publishText(bad);
        store->clearSettings();
        pf::LogCapture log;
        EXPECT_EQ(firstGroupName(), "From the resource") << bad;
        EXPECT_TRUE(log.contains("Error creating settings dictionary from pasteboard")) << bad;
    }
    // Empty text is no settings, silently.
    publishText("");
    store->clearSettings();
    {
        // The capture starts before the read, so a line logged on the way to the resource would
        // show. Finding groupsTE2 proves that the resource did answer.
        pf::LogCapture log;
        EXPECT_TRUE(store->settings().find("groupsTE2"));
        EXPECT_TRUE(log.lines().empty());
    }
    // Neither: empty settings, no groups, nothing found.
    store->setDefaultSettingsPath(container.rootPath() + "/gone.snippad");
    // The pasteboard still holds the empty text from the step above, so with the resource path
    // leading nowhere both sources now give nothing.
    store->clearSettings();
    clock->advance(5);
    EXPECT_TRUE(store->settings().dictionary()->empty());
    // A read that finds nothing is still dated: 387033600 plus the 5 seconds advanced.
    EXPECT_EQ(store->settingsLastLoaded(), pf::Date(387033605.0));
    EXPECT_FALSE(store->load());
    EXPECT_TRUE(store->snippetGroups().empty());
    EXPECT_EQ(lookup("hello"), "-");

    // The resource shipped in the repository is settings of this format.
    store->setDefaultSettingsPath(std::nullopt);
    // With no path set the store falls back to its built-in resource, so this step fails if that
    // file is changed to hold other groups or snippets.
    store->clearSettings();
    EXPECT_TRUE(store->load());
    ASSERT_EQ(groupNames(), std::vector<std::string>{"Journal"});
    EXPECT_EQ(store->snippetGroups()[0]->snippets().size(), 2u);
    // lookup() takes typed text and answers with the abbreviation at its end, here ;today behind
    // "x ", or a dash when there is none, as above.
    EXPECT_EQ(lookup("x ;today"), ";today");
}

// The resource carries another group name than the pasteboard text, so the loaded name tells
// whether the text was taken or refused.
TEST_F(SnippetSettingsStore, SettingsTextOverTheLimitIsRefusedUnparsed) {
    std::string resource = container.writeFile(
        "Default.snippad", *pf::PropertyList::writeXML(oneGroup("From the resource")));
    store->setDefaultSettingsPath(resource);
    // Valid settings padded with white space past the limit, and 50 MB of text.
    std::string xml = *pf::PropertyList::writeXML(oneGroup("Too big"));
    // White space after the root element is legal XML, so this text would parse; only its size can
    // get it refused. It is over the limit by the length of the XML itself.
    std::string padded = xml + std::string(snx::SNXSnippetsController::kMaxSettingsBytes, ' ');
    for (const std::string& text : {padded, std::string(size_t{50} << 20, 'x')}) {
        publishText(text);
        store->clearSettings();
        pf::LogCapture log;
        EXPECT_TRUE(store->load());
        EXPECT_EQ(groupNames(), std::vector<std::string>{"From the resource"});
        EXPECT_TRUE(log.contains("Error creating settings dictionary from pasteboard"));
    }
    // Just under the limit is read.
    padded.resize(snx::SNXSnippetsController::kMaxSettingsBytes);
    // The resize cuts off padding only and leaves exactly kMaxSettingsBytes, so the limit itself
    // is still accepted.
    publishText(padded);
    store->clearSettings();
    EXPECT_TRUE(store->load());
    EXPECT_EQ(groupNames(), std::vector<std::string>{"Too big"});
    // The limit is the store's setting.
    store->setMaxSettingsBytes(xml.size() - 1);
    publishText(xml);
    store->clearSettings();
    EXPECT_TRUE(store->load());
    EXPECT_EQ(groupNames(), std::vector<std::string>{"From the resource"});
    store->setMaxSettingsBytes(xml.size());
    // The text is still on the pasteboard from the refused read, so a new limit and a cleared
    // memory are enough to have it read.
    store->clearSettings();
    EXPECT_TRUE(store->load());
    EXPECT_EQ(groupNames(), std::vector<std::string>{"Too big"});
}

// Runs the setters, transactions, group changes, saving and importing one after the other between
// two looks at the file behind the shared pasteboard. A new method that changes settings belongs
// in this sequence.
TEST_F(SnippetSettingsStore, NothingTheKitDoesWritesTheSharedSettings) {
    publish(snxtest::generatedSettings(40, 4));
    struct stat before;
    ASSERT_EQ(::stat(settingsFile().c_str(), &before), 0);
    auto bytes = pf::FileManager::contentsOfFile(settingsFile());

    EXPECT_TRUE(store->load());
    store->setValueForSetting("IgnoreCase", true);
    store->setBoolForSetting("PlaySound", false);
    store->singleValueTransaction(int64_t{2}, "Expander Mode", true);
    store->beginSettingsTransaction();
    store->setValueForSetting("Default Abbreviation Mode", int64_t{1});
    store->createAndAddNewGroup();
    store->completeTransactionSaveAndNotify(true);
    EXPECT_TRUE(store->saveTo(std::nullopt));
    store->deleteGroup(store->snippetGroups().front());
    std::string added = *pf::PropertyList::writeXML(pf::Value(
        pf::Value::Dictionary{{"custom", pf::Value::Dictionary{{"brb", "be right back"}}}}));
    EXPECT_TRUE(store->addGroupFromData(pf::Value::Data(added.begin(), added.end()), "Added"));
    // Drops the changes made in memory, so the load that follows has to read the shared settings
    // again.
    store->clearSettings();
    EXPECT_TRUE(store->load());
    // Memory changed; the shared file did not.
    store->setValueForSetting("IgnoreCase", true);
    // The setting is made once more because clearSettings() threw the first one away; reading it
    // back shows that the setters do work and the unchanged file is not due to their doing
    // nothing.
    EXPECT_TRUE(store->boolForSetting("IgnoreCase"));

    struct stat after;
    ASSERT_EQ(::stat(settingsFile().c_str(), &after), 0);
    // Three checks because each catches another kind of write: a file renamed over this one has a
    // new inode, a rewrite with the same bytes shows in the modification time, and changed content
    // shows in the bytes.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(pf::FileManager::contentsOfFile(settingsFile()), bytes);
}

// A value of the wrong type counts as absent, so the answer is the getter's own default: for the
// text "yes" boolForSetting() gives false and boolForDefaultYesSetting() gives true. A number
// stored as 2.0 still reads as the integer 2.
TEST_F(SnippetSettingsStore, TypedGettersAndFileLocations) {
    pf::Value settings = oneGroup();
    settings.set("IgnoreCase", true);
    settings.set("PlaySound", "yes");  // not a boolean: absent
    settings.set("Expander Mode", 2.0);
    publish(settings);
    EXPECT_TRUE(store->boolForSetting("IgnoreCase"));
    EXPECT_FALSE(store->boolForSetting("PlaySound"));
    EXPECT_TRUE(store->boolForDefaultYesSetting("PlaySound"));
    EXPECT_TRUE(store->boolForDefaultYesSetting("Missing"));
    EXPECT_EQ(store->integerForSetting("Expander Mode"), 2);
    EXPECT_EQ(store->integerForSetting("Missing"), 0);
    EXPECT_EQ(store->settingsURL(), container.rootPath() + "/Documents/Settings.snippad");
    EXPECT_EQ(store->dropboxURL(),
              container.rootPath() + "/Documents/Settings from Dropbox.snippad");
    EXPECT_EQ(store->groupsProxyURL(), container.rootPath() + "/Documents/Groups.proxy");
    // Asking for the location must not create the file.
    EXPECT_FALSE(pf::FileManager::fileExists(container.rootPath() + "/Documents/Groups.proxy"));
}

// Stale settings reload; only a date earlier than the last read keeps them.
TEST_F(SnippetSettingsStore, FreshnessOfTheSettingsUpdatedDate) {
    auto textArchive = pf::KeyedArchiver::archivedDataWithRootValue(pf::Value("not a date"));
    // An archive whose root holds itself.
    pf::Value cyclic = *pf::PropertyList::read(
        *pf::KeyedArchiver::archivedDataWithRootValue(pf::Value(pf::Value::Array{"x"})));
    // In a keyed archive, objects refer to each other by their index in $objects. Pointing the
    // array's only element at the array's own index makes a loop that a decoder following
    // references blindly would never leave.
    uint64_t top = cyclic["$top"]["root"].uid()->index;
    cyclic.find("$objects")->array()->at(top).find("NS.objects")->array()->at(0) =
        pf::Value::Uid{top};
    // Each case puts one state on the date's pasteboard and says whether coming to the foreground
    // must then reload.
    struct Case {
        const char* name;
        std::function<void(snxtest::SettingsFixture&)> publishDate;
        bool reloads;
    };
    const double loaded = 387033600.0;
    // Equal counts as stale, since settings published at the very moment of the read may not have
    // been part of it. A date that is missing or cannot be read also reloads: a needless read is
    // harmless, old snippets are not.
    std::vector<Case> cases = {
        {"earlier", [&](auto&) { publishUpdated(pf::Date(loaded - 1)); }, false},
        {"equal", [&](auto&) { publishUpdated(pf::Date(loaded)); }, true},
        {"later", [&](auto&) { publishUpdated(pf::Date(loaded + 1)); }, true},
        {"missing",
         [&](auto&) {
             // The case before left a date on this pasteboard, so it has to be overwritten, not
             // just left alone.
             pf::Pasteboard::sharedWithName(
                 snx::SNXSnippetsController::settingsUpdatedPasteboardName(), true)
                 ->setString("");
         },
         true},
        {"not a date", [&](auto&) { publishUpdatedArchive(*textArchive); }, true},
        {"malformed",
         [&](auto&) {
             // Only the start of a binary property list's header, with nothing behind it.
             publishUpdatedArchive({'b', 'p', 'l', 'i', 's', 't'});
         },
         true},
        {"cyclic", [&](auto&) { publishUpdatedArchive(*pf::PropertyList::writeBinary(cyclic)); },
         true},
    };
    for (const Case& c : cases) {
        publish(oneGroup("Old"));
        // Without this the second round would still hold the settings of the first, and "Old"
        // would not be what is loaded when the date is tested.
        store->clearSettings();
        ASSERT_TRUE(store->load());
        ASSERT_EQ(store->settingsLastLoaded(), pf::Date(loaded));
        publish(oneGroup("New"));
        c.publishDate(*this);
        snx::SNXDelegateController proxy;
        // The new settings are already published, but nothing reads them until this call compares
        // the date with the last read. The clock stands still, so all cases are measured from the
        // same moment.
        proxy.willEnterForeground();
        EXPECT_EQ(groupNames(), std::vector<std::string>{c.reloads ? "New" : "Old"}) << c.name;
    }
    // Never loaded: nothing says the settings are current.
    auto fresh = std::make_shared<snx::SNXSnippetsController>();
    // Date 0 lies before any read and would make a loaded store current; this controller has no
    // read to compare with, so the answer is false.
    publishUpdated(pf::Date(0));
    EXPECT_FALSE(fresh->settingsAreCurrent());

    // The store's own mark dates now.
    store->markSettingsAsUpdated();
    auto mark = pf::Pasteboard::sharedWithName(
                    snx::SNXSnippetsController::settingsUpdatedPasteboardName(), false)
                    ->dataForPasteboardType("archivedDate");
    ASSERT_TRUE(mark);
    // The date travels as a keyed archive, so it must be unarchived before it can be compared.
    auto date = pf::KeyedUnarchiver::unarchiveValue(*mark);
    ASSERT_TRUE(date && date->date());
    EXPECT_EQ(*date->date(), pf::Date(loaded));
}

// The snippet application, a process of its own, publishes new settings and the date.
TEST_F(SnippetSettingsStore, ChildPublishesNewSettings) {
    // The child inherits this variable, and the skip keeps it from starting children of its own.
    if (std::getenv("SNX_SETTINGS_CHILD")) {
        GTEST_SKIP() << "in the child";
    }
    publish(oneGroup("Before"));
    ASSERT_TRUE(store->load());
    EXPECT_TRUE(store->settingsAreCurrent() == false);  // no date yet
    // Sixty seconds before the read, so the store is current now and only the child's own date can
    // make it stale.
    publishUpdated(pf::Date(387033600.0 - 60));
    ASSERT_TRUE(store->settingsAreCurrent());

    // The second variable points the child at the same shared pasteboards as this process; without
    // it the child would publish where this store does not look.
    vltest::ChildTest child("SnippetSettingsChild.PublishSettings",
                            {"SNX_SETTINGS_CHILD=1", "VORLIN_SHARED_PASTEBOARDS=" + shared});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.wait(), 0);
    // Nothing is pushed to a running store: the old groups stay until reloadIfSettingsUpdated()
    // compares the dates. The child's real clock is later than the fixture's, so its date is after
    // the read.
    EXPECT_EQ(groupNames(), std::vector<std::string>{"Before"});
    EXPECT_TRUE(store->reloadIfSettingsUpdated());
    EXPECT_EQ(groupNames(), std::vector<std::string>{"From the child"});
    EXPECT_EQ(lookup("say hello"), "hello");
}

// Runs only as the child of the test above: publishes settings dated by the real clock.
TEST(SnippetSettingsChild, PublishSettings) {
    // In a normal run the variable is not set, and the test must not publish anything.
    if (!std::getenv("SNX_SETTINGS_CHILD")) {
        GTEST_SKIP() << "run by SnippetSettingsStore.ChildPublishesNewSettings";
    }
    auto settings =
        pf::Pasteboard::sharedWithName(snx::SNXSnippetsController::settingsPasteboardName(), true);
    ASSERT_TRUE(settings->setString(*pf::PropertyList::writeXML(oneGroup("From the child"))));
    // The date goes last, so a reader that sees it also finds the new settings. A temporary
    // controller will do, as the mark lives on the pasteboard.
    snx::SNXSnippetsController().markSettingsAsUpdated();
}

TEST_F(SnippetSettingsStore, LoadBuildsGroupsInOrderWithTheirCaches) {
    // U+0000 in a UTF-16 string of a binary property list (XML cannot carry it).
    auto binary = *pf::PropertyList::writeBinary(
        snxtest::settingsWith({{"G2", "Second", {"S2", "S1", "S2"}},  // S2 listed twice
                               {"G1", "First", {"S1", "S3", "SX"}},  // S1 again, and an unknown one
                               {"G3", "Empty", {}}},
                              {{"S1", "one", "first", 0, ""},
                               {"S2", "two", "second", 0, ""},
                               {"S3", "three",
                                "zero\xC3\xB6"
                                "ed",
                                0, ""}}));
    // The ö makes the binary list store the text as UTF-16, two bytes a character with the high
    // byte first. The search finds "oöed", and zeroing the byte F6 turns ö into U+0000 without
    // changing lengths or offsets, so the list stays readable.
    const uint8_t marked[] = {0, 'o', 0, 0xF6, 0, 'e', 0, 'd'};
    auto at = std::search(binary.begin(), binary.end(), std::begin(marked), std::end(marked));
    ASSERT_NE(at, binary.end());
    at[3] = 0;
    ASSERT_TRUE(settingsBoard()->setData(binary, pf::Pasteboard::kUTF8PlainText));
    pf::Value read = store->settings();
    // The raw settings keep the character; it is removed only when the snippet is built, which is
    // why plainText() is "zeroed" below.
    ASSERT_EQ(*read["snippetsTE2"].array()->at(2)["plainText"].string(),
              std::string("zero\0ed", 7));
    EXPECT_TRUE(store->load());
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"Second", "First", "Empty"}));
    const auto& groups = store->snippetGroups();
    // A snippet joins a group once and only the first group that lists it. S2, S1, S2 gives two
    // members; the next group's S1 is already taken and SX matches no snippet, so only S3 is left
    // there.
    ASSERT_EQ(groups[0]->snippets().size(), 2u);
    EXPECT_EQ(groups[0]->snippets()[0]->abbreviation(), "two");
    EXPECT_EQ(groups[0]->snippets()[1]->abbreviation(), "one");
    ASSERT_EQ(groups[1]->snippets().size(), 1u);
    EXPECT_EQ(groups[1]->snippets()[0]->abbreviation(), "three");
    EXPECT_EQ(groups[1]->snippets()[0]->plainText(), "zeroed");
    EXPECT_TRUE(groups[2]->snippets().empty());
    EXPECT_EQ(groups[0]->sensitiveAbbrevs().count("one"), 1u);
    EXPECT_EQ(lookup("x three"), "three");
    EXPECT_EQ(store->totalNumberOfSnippets(), 3u);
    EXPECT_EQ(store->correctedTotalNumberOfSnippets(), 3u);
    store->setFilter("thr");
    // The filter counts the snippets that pass it, and "thr" is found only in "three".
    EXPECT_EQ(store->correctedTotalNumberOfSnippets(), 1u);

    // Loading again rebuilds, it does not add.
    EXPECT_TRUE(store->load());
    EXPECT_EQ(store->snippetGroups().size(), 3u);
    // Both lists present but empty give nothing.
    publish(snxtest::settingsWith({}, {}));
    store->clearSettings();
    EXPECT_FALSE(store->load());
}

// Marks are read from the end of the text backwards until something is no mark, and the text is
// rebuilt in the order they were read. So "abc%<%^" gives the moves ^ and <, and becomes
// "abc%^%<".
TEST_F(SnippetSettingsStore, CursorMovesAndDelimiterMarks) {
    struct Case {
        const char* text;
        const char* plain;
        std::vector<std::string> moves;
        bool abandon;
        bool retain;
    };
    // A doubled percent sign is no mark and ends the reading, so in "abc%<%%^" the earlier %< is
    // not reached. A %| in the text leaves the moves at its end as they are. %- abandons the
    // delimiter and %+ retains it.
    const Case cases[] = {
        {"abc%<%^", "abc%^%<", {"^", "<"}, false, false},
        {"abc%%<", "abc%%<", {}, false, false},
        {"abc%<%%^", "abc%<%%^", {}, false, false},
        {"abc%>%v%-", "abc%v%>%-", {"v", ">"}, true, false},
        {"abc%<%+", "abc%<%+", {"<"}, false, true},
        {"a%|b%<", "a%|b%<", {}, false, false},
        {"plain%-", "plain%-", {}, true, false},
        {"%<", "%<", {"<"}, false, false},
    };
    std::vector<GenSnippet> snippets;
    GenGroup group{"G", "G", {}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        snippets.push_back(
            {"S" + std::to_string(i), "ab" + std::to_string(i), cases[i].text, 0, ""});
        group.members.push_back("S" + std::to_string(i));
    }
    publish(snxtest::settingsWith({group}, snippets));
    ASSERT_TRUE(store->load());
    const auto& loaded = store->snippetGroups()[0]->snippets();
    // Members load in list order, so index i below is the same case in both lists; the assertion
    // keeps the loop from running past the end.
    ASSERT_EQ(loaded.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(loaded[i]->plainText(), cases[i].plain);
        EXPECT_EQ(loaded[i]->cursor.value_or(std::vector<std::string>{}), cases[i].moves);
        EXPECT_EQ(loaded[i]->shouldAbandonDelimiter, cases[i].abandon);
        EXPECT_EQ(loaded[i]->shouldRetainDelimiter, cases[i].retain);
    }
}

// The legacy lists go through the import on every read of the settings and leave no groups.
TEST_F(SnippetSettingsStore, LegacyPassOnlyMarksTheSettings) {
    pf::Value settings(pf::Value::Dictionary{
        {"Snippets", pf::Value::Array{snxtest::legacySnippet("sig", "Regards%<", "U1")}},
        {"Remote Snippets", pf::Value::Array{snxtest::legacySnippet("rem", "remote")}},
    });
    publish(settings);
    EXPECT_FALSE(store->load());
    EXPECT_TRUE(store->snippetGroups().empty());
    // The date set by the import pass is the visible trace of it: no group is made, but the
    // settings are marked with the time of the read.
    EXPECT_EQ(store->settings()["Snippets Imported"].date(), pf::Date(387033600.0));
    // Read again from the pasteboard, the settings go through it again.
    store->clearSettings();
    clock->advance(1);
    EXPECT_FALSE(store->load());
    EXPECT_EQ(store->settings()["Snippets Imported"].date(), pf::Date(387033601.0));

    // With groups too, the groups are those of "groupsTE2" only.
    pf::Value both = oneGroup();
    // Without the mark these settings look never imported, though they hold a legacy list and a
    // group side by side.
    both.erase("Snippets Imported");
    both.set("Snippets", settings["Snippets"]);
    publish(both);
    store->clearSettings();
    EXPECT_TRUE(store->load());
    EXPECT_EQ(groupNames(), std::vector<std::string>{"Mine"});
}

// What the legacy import makes of each dictionary, seen in a group of the test's own.
TEST_F(SnippetSettingsStore, LegacyImportMarksAndModeTwo) {
    // The store must already know the abbreviation "known": that snippet comes out valid, while
    // b-c, not in the store here, does not. Further down the store is given b-c, and its import is
    // then valid but flagged for its character.
    group({snippet("known", "already here")});
    auto target = snx::SNXSnippetGroup::create();
    pf::Value withDash = snxtest::legacySnippet("known", "text%<", "KEEP-ME");
    withDash.set("-", "dropped");
    pf::Value::Array legacy{withDash, snxtest::legacySnippet("b-c", "x"),
                            snxtest::legacySnippet("new", "plain%+")};
    store->importSnippets(legacy, target, false, 2, true);
    const auto& made = target->snippets();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0]->uuidString(), "KEEP-ME");
    // Mode 2 abandons the delimiter, and the rebuilt text says so.
    EXPECT_EQ(made[0]->plainText(), "text%<%-");
    EXPECT_TRUE(made[0]->shouldAbandonDelimiter);
    EXPECT_TRUE(made[0]->valid);
    EXPECT_FALSE(made[0]->hasUnwantedCharacters);
    EXPECT_FALSE(made[1]->valid);
    EXPECT_TRUE(made[2]->shouldRetainDelimiter);
    // A text that brings its own %+ keeps it and gets no %- from mode 2.
    EXPECT_EQ(made[2]->plainText(), "plain%+");
    // Appended without the caches.
    EXPECT_TRUE(target->sensitiveAbbrevs().empty());

    auto other = snx::SNXSnippetGroup::create();
    group({snippet("b-c", "hyphenated")});
    store->importSnippets({snxtest::legacySnippet("b-c", "x%<")}, other, false, 0, true);
    EXPECT_TRUE(other->snippets()[0]->valid);
    EXPECT_TRUE(other->snippets()[0]->hasUnwantedCharacters);
    EXPECT_EQ(other->snippets()[0]->plainText(), "x%<");
    EXPECT_FALSE(other->snippets()[0]->shouldAbandonDelimiter);
}

TEST_F(SnippetSettingsStore, TransactionsNestOnOneThreadAndASecondThreadWaits) {
    publish(oneGroup());
    store->beginSettingsTransaction();
    store->beginSettingsTransaction();
    EXPECT_TRUE(store->isWithinTransaction());
    std::atomic<bool> waiting{false};
    std::atomic<bool> entered{false};
    // Starts at -1 because 0 is what a missing setting reads as; the 2 at the end can only come
    // from the other thread's change.
    std::atomic<int64_t> seen{-1};
    std::thread second([&] {
        waiting = true;
        store->beginSettingsTransaction();
        entered = true;
        seen = store->integerForSetting("Expander Mode");
        store->completeTransactionNoSave();
    });
    // The flag is set just before the blocking call, so from here on the second thread is at the
    // transaction or about to ask for it.
    ASSERT_TRUE(vltest::pumpUntil([&] { return waiting.load(); }));
    store->setValueForSetting("Expander Mode", int64_t{2});
    EXPECT_FALSE(entered);
    // Closes the inner level only; saving and notifying does not let the other thread in while the
    // outer level is open.
    store->completeTransactionSaveAndNotify(true);
    EXPECT_FALSE(entered);  // still one level open
    EXPECT_TRUE(store->isWithinTransaction());
    store->completeTransactionNoSave();
    // Joined before the results are read, so both flags and the value are final.
    second.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(seen, 2);
    EXPECT_FALSE(store->isWithinTransaction());
}

}  // namespace

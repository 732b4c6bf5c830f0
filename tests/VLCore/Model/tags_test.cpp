// Tag groups (one canonical spelling per lower-cased name, counted over distinct entries),
// hashtags of entry texts, and turning them into tags in the background.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "VLCore/Model/StringHashtags.h"
#include "platform/foundation/FileCoordClaims.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/Log.h"
#include "tests/VLCore/Model/JournalIndexFixture.h"

namespace {

using vltest::EntryValues;
using vltest::pumpUntil;
using TagTable = std::map<std::string, std::pair<bool, int64_t>>;

// Checks how tag rows follow the entries' files and how hashtags in entry text become tags. A test
// writes or edits entry files, lets the index refresh at once on the main context or through the
// indexing thread, and compares the rows, given as a spelling mapped to a canonical flag and an
// entry count. In the conversion tests the index scans the text and writes tags into the files,
// and the rows follow. A change must be saved to its file before a refresh can see it.
class TagsTest : public vltest::JournalIndexFixture {
  protected:
    // Writes the entries' files and refreshes their rows on the main context, in order.
    std::vector<std::string> entriesTagged(const std::vector<std::vector<std::string>>& tagLists) {
        std::vector<std::string> ids;
        for (const auto& tags : tagLists) {
            ids.push_back(writeEntryQuietly(EntryValues("entry").tagged(tags)));
            refreshOnMain(ids.back());
        }
        return ids;
    }
    // Also used after an entry's file has been removed; the refresh then takes the entry's tags
    // out of the table.
    void refreshOnMain(const std::string& id) {
        index_->refreshWithEntryID(id, mainContext(), true);
    }
    void retag(const std::string& id, const std::vector<std::string>& tags) {
        auto file = VLJournalEntryFile::journalEntryByReadingEntry(id, package_);
        ASSERT_TRUE(file);
        file->setTags(tags);
        ASSERT_TRUE(file->saveToJournal(package_));
        refreshOnMain(id);
    }
    std::optional<std::vector<std::string>> fileTags(const std::string& id) {
        auto file = VLJournalEntryFile::journalEntryByReadingEntry(id, package_);
        return file ? file->tags() : std::nullopt;
    }
};

TEST_F(TagsTest, OneCanonicalSpellingPerNameCountedOverDistinctEntries) {
    // Each spelling's row carries the count of its whole group, not its own. In the first case
    // Travel has two entries and travel one, so Travel is canonical and both rows say 3. On a tie
    // upper case wins because it sorts before lower case, which is also why CAFÉ beats Café.
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> entries;
        TagTable expected;
    } cases[] = {
        {"the spelling with more entries wins",
         {{"Travel"}, {"Travel"}, {"travel"}},
         {{"Travel", {true, 3}}, {"travel", {false, 3}}}},
        {"a tie goes to the name that sorts first",
         {{"travel"}, {"Travel"}},
         {{"Travel", {true, 2}}, {"travel", {false, 2}}}},
        {"more entries beat sort order",
         {{"travel"}, {"travel"}, {"Travel"}},
         {{"Travel", {false, 3}}, {"travel", {true, 3}}}},
        {"an entry with both spellings counts once",
         {{"Travel", "travel"}, {"Work"}},
         {{"Travel", {true, 1}}, {"travel", {false, 1}}, {"Work", {true, 1}}}},
        {"names that only look alike are separate groups",
         {{"Café"}, {"CAFÉ"}, {"Cafe"}},
         {{"CAFÉ", {true, 2}}, {"Café", {false, 2}}, {"Cafe", {true, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids = entriesTagged(c.entries);
        EXPECT_EQ(tagTable(), c.expected);
        // Takes the entries away again so the next case starts from an empty table, and shows that
        // rows vanish with their last entry.
        for (const std::string& id : ids) {
            ASSERT_TRUE(VLJournalEntryFile::removeEntry(id, package_));
            refreshOnMain(id);
        }
        EXPECT_TRUE(tagTable().empty());
    }
}

TEST_F(TagsTest, RemovingTheLastEntryOfASpellingDeletesItsRow) {
    std::vector<std::string> ids = entriesTagged({{"Travel"}, {"Travel"}, {"travel"}});
    retag(ids[2], {});
    EXPECT_EQ(tagTable(), (TagTable{{"Travel", {true, 2}}}));
    // Now each spelling has one entry, and the tie keeps Travel canonical. The next retag leaves
    // Travel with none, so its row goes and travel takes over with both entries.
    retag(ids[0], {"travel"});
    EXPECT_EQ(tagTable(), (TagTable{{"Travel", {true, 2}}, {"travel", {false, 2}}}));
    retag(ids[1], {"travel"});
    EXPECT_EQ(tagTable(), (TagTable{{"travel", {true, 2}}}));
}

// Rows the indexing thread brings repair their groups on the main context, all at once: a new
// canonical spelling, recounts, and spellings whose last entry left.
TEST_F(TagsTest, GroupsRepairedWhenTheIndexingThreadBringsRows) {
    std::vector<std::string> ids;
    for (const auto& tags : std::vector<std::vector<std::string>>{
             {"Travel"}, {"travel"}, {"travel", "Work"}, {"TRAVEL"}}) {
        ids.push_back(writeEntryQuietly(EntryValues("entry").tagged(tags)));
    }
    index_->performFullRefreshAndForceUpdate(false);
    waitForIndexing();
    // travel is on two entries, Travel and TRAVEL on one each, so travel is canonical; four
    // distinct entries use the group, so its rows all say 4.
    EXPECT_EQ(tagTable(), (TagTable{{"TRAVEL", {false, 4}},
                                    {"Travel", {false, 4}},
                                    {"travel", {true, 4}},
                                    {"Work", {true, 1}}}));

    const std::vector<std::pair<std::string, std::vector<std::string>>> retagged = {
        {ids[1], {"Travel"}}, {ids[2], {"Work"}}, {ids[3], {}}};
    // Saves the files without refreshing, so that the one scheduled refresh below brings all three
    // changes together. Afterwards Travel is on entries 0 and 1, Work on entry 2, and the other
    // two spellings have no entry left.
    for (const auto& [id, tags] : retagged) {
        auto file = VLJournalEntryFile::journalEntryByReadingEntry(id, package_);
        ASSERT_TRUE(file);
        file->setTags(tags);
        ASSERT_TRUE(file->saveToJournal(package_));
    }
    index_->scheduleRefreshForEntryIDs({ids[1], ids[2], ids[3]}, false, true);
    waitForIndexing();
    EXPECT_EQ(tagTable(), (TagTable{{"Travel", {true, 2}}, {"Work", {true, 1}}}));
}

TEST_F(TagsTest, LookupsByExactAndCanonicalName) {
    entriesTagged({{"Travel"}, {"Travel"}, {"travel"}});
    ASSERT_TRUE(index_->tagWithName("travel"));
    EXPECT_EQ(*index_->tagWithName("travel")->name(), "travel");
    // The exact lookup respects case, and no entry uses this spelling. The canonical lookup
    // ignores case and returns the row of the winning spelling, whose name may differ from the one
    // asked for.
    EXPECT_FALSE(index_->tagWithName("TRAVEL"));
    ASSERT_TRUE(index_->canonicalTagWithName("TRAVEL"));
    EXPECT_EQ(*index_->canonicalTagWithName("TRAVEL")->name(), "Travel");
    EXPECT_FALSE(index_->canonicalTagWithName("Work"));
}

TEST(Hashtags, OfTexts) {
    struct Case {
        std::string text;
        std::set<std::string> tags;
        // Position and length of each name without its #, one per occurrence, while tags holds
        // each spelling once. Positions count UTF-16 units: the emoji takes two, then come a space
        // and the #, so smile starts at 4.
        std::vector<pf::Range> ranges;
    } cases[] = {
        {"Off to #Paris and #paris again #Paris", {"Paris", "paris"}, {{8, 5}, {19, 5}, {32, 5}}},
        {"A lone # sign", {}, {}},
        {"#", {}, {}},
        {"See https://example.com/page#section", {}, {}},
        {"\U0001F600 #smile", {"smile"}, {{4, 5}}},
        {"no tags at all", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hashtags(c.text), c.tags) << c.text;
        EXPECT_EQ(hashtagRanges(c.text), c.ranges) << c.text;
    }
}

TEST(Hashtags, ValidTagNames) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"Travel", true}, {"Travel2013", true}, {"two words", false},
        {"", false},      {"#Travel", false},   {"end.", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidHashtagName(c.name), c.valid) << c.name;
    }
}

TEST_F(TagsTest, TagRowsAreValidHashtagsOnlyWhenTheirNameScansWhole) {
    std::vector<std::string> ids = entriesTagged({{"Travel", "two words"}});
    EXPECT_TRUE(isValidHashtag(*index_->tagWithName("Travel")));
    EXPECT_FALSE(isValidHashtag(*index_->tagWithName("two words")));
    auto unnamed = index_->createTagInContext(mainContext());
    EXPECT_FALSE(isValidHashtag(*unnamed));
}

TEST_F(TagsTest, HashtagsBecomeTagNamesSpelledAsTheirCanonicalTag) {
    EXPECT_EQ(index_->convertHashtagsInText("#Paris and #paris", {}),
              (std::set<std::string>{"Paris", "paris"}));
    // The second argument holds tags that need not be added again. It is compared without regard
    // to case, so PARIS covers both hashtags and nothing is left.
    EXPECT_EQ(index_->convertHashtagsInText("#Paris and #paris", {"PARIS"}),
              std::set<std::string>{});
    EXPECT_EQ(index_->convertHashtagsInText("nothing to see", {}), std::set<std::string>{});

    // Once a PARIS row exists, both hashtags resolve to its spelling and merge into one. Lyon has
    // no row and keeps the spelling in the text.
    entriesTagged({{"PARIS"}});
    EXPECT_EQ(index_->convertHashtagsInText("#Paris and #paris", {}),
              std::set<std::string>{"PARIS"});
    EXPECT_EQ(index_->convertHashtagsInText("#Paris and #Lyon", {"paris"}),
              std::set<std::string>{"Lyon"});
}

TEST_F(TagsTest, ConvertingAllEntriesAddsTheirHashtagsToTheirFiles) {
    std::string a = writeEntryQuietly(EntryValues("Lunch in #Lyon with #friends").tagged({"Food"}));
    std::string b = writeEntryQuietly(EntryValues("Already tagged #Food"));
    std::string c = writeEntryQuietly(EntryValues("Tagged as written #food").tagged({"food"}));
    std::string d = writeEntryQuietly(EntryValues("No hashtags"));
    // The rows must exist before the conversion, since they decide the spelling. Food and food
    // have one entry each here, and Food wins the tie.
    index_->performFullRefreshAndForceUpdate(false);
    waitForIndexing();

    std::mutex mutex;
    bool finished = false;
    unsigned total = 0;
    index_->convertAllEntriesHashtagsWithProgressBlock([&](float fraction, bool done,
                                                           const std::optional<std::string>&,
                                                           unsigned count, const pf::Error* error) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(error, nullptr);
        EXPECT_LE(fraction, 1.0f);
        finished = done;
        total = count;
    });
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(mutex);
        return finished;
    }));
    // Entries a, b and c have hashtags and are counted, although c already has its tag and stays
    // as it was; d has none.
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(fileTags(a), (std::vector<std::string>{"Food", "Lyon", "friends"}));
    EXPECT_EQ(fileTags(b), (std::vector<std::string>{"Food"}));  // the canonical spelling
    EXPECT_EQ(fileTags(c), (std::vector<std::string>{"food"}));
    EXPECT_EQ(fileTags(d), std::nullopt);
    // The written files reach the rows through the package watcher.
    ASSERT_TRUE(pumpUntil([&] {
        return rowTags()[a] == std::vector<std::string>{"Food", "Lyon", "friends"};
    }));
}

// The editor saves new text while the conversion waits for the file: the conversion reads
// that text and keeps it, adding the hashtags it has.
TEST_F(TagsTest, TheConversionNeverWritesOverTextSavedMeanwhile) {
    std::string id = writeEntryQuietly(EntryValues("First draft #draft"));
    index_->performFullRefreshAndForceUpdate(false);
    waitForIndexing();
    const pf::URL entryURL = pf::URL::fileURL(entryPath(id));

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, conversionWaiting = false;
    // The editor thread takes a coordinated write claim on the entry, announces it through
    // holding, and keeps it until conversionWaiting is set. Only then does it save the new text.
    // Waiting on the condition gives up the mutex but not the file claim, so the main thread can
    // go on while the conversion stays blocked.
    std::thread editor([&] {
        pf::FileCoordinator coordinator;
        coordinator.prepareForReadingItemsAtURLs({}, 0, {entryURL}, 0, nullptr, [&](const auto&) {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return conversionWaiting; });
            auto file = VLJournalEntryFile::journalEntryByReadingEntry(id, package_);
            file->setString("Final text #final");
            EXPECT_TRUE(file->saveToJournal(package_));
        });
    });
    {
        // The conversion must not start before the claim is held, or it could read the first
        // draft.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    std::atomic<bool> finished = false;
    index_->convertAllEntriesHashtagsWithProgressBlock(
        [&](float, bool done, const std::optional<std::string>&, unsigned, const pf::Error*) {
            if (done) {
                finished = true;
            }
        });
    // A waiting claim shows that the conversion has reached the file; letting the editor go
    // earlier would leave the order to chance.
    ASSERT_TRUE(pumpUntil([] { return pf::FileCoordClaims::shared().waitingCount() > 0; }));
    {
        std::lock_guard lock(mutex);
        conversionWaiting = true;
        changed.notify_all();
    }
    editor.join();
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));

    auto file = VLJournalEntryFile::journalEntryByReadingEntry(id, package_);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->string(), "Final text #final");
    // Only final is expected: a tag draft would mean the conversion had used the text from before
    // the save.
    EXPECT_EQ(file->tags(), std::optional<std::vector<std::string>>({"final"}));
}

}  // namespace

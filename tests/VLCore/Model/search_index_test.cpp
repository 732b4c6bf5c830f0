/*
 * Drives the full-text index through its whole life: preparing the file, writing and deleting
 * entries, searching, snippets, query rewriting, optimizing and closing. The fixture prepares a
 * file and opens one index on it, and many checks then go around the index with plain SQL on its
 * connection, so that results are compared with what is really stored. Preparing has to come
 * before opening, and the connection is there only while the index is open. Several tests open
 * further indexes on the same file to check how connections share it.
 */
#include "VLCore/Model/VLSearchIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UTF16.h"
#include "tests/support/TempContainer.h"

namespace {

using Strings = std::vector<std::string>;

// Takes a copy and sorts it, for checks in which the order of hits does not matter.
Strings sorted(Strings strings) {
    std::sort(strings.begin(), strings.end());
    return strings;
}

class SearchIndexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        url = VLSearchIndex::defaultIndexFileURL();
        pf::Error error;
        ASSERT_TRUE(VLSearchIndex::prepareIndexAtFileURL(url, false, &error))
            << error.debugDescription();
        // This gives an index that is not open yet; db() is usable only after the open below.
        index = VLSearchIndex::initWithIndexFileURL(url);
        ASSERT_TRUE(index->openAndReturnError(&error)) << error.debugDescription();
    }

    // The default date matters: adding the same text twice with it writes nothing the second time,
    // because neither date nor text has changed.
    void add(const std::string& id, const std::string& text,
             std::optional<pf::Date> date = pf::Date(1000)) {
        pf::Error error;
        ASSERT_TRUE(index->updateEntryWithID(id, text, date, &error)) << error.debugDescription();
    }

    // Rows stored for exactly this identifier, and their text.
    Strings textsOf(const std::string& id) {
        Strings texts;
        // Compares the column exactly instead of using MATCH, so case and punctuation count. A
        // failed query gives an empty list.
        auto rs = index->db()->executeQuery("SELECT text FROM entries WHERE entry_id = ?", id);
        while (rs && rs->next()) {
            texts.push_back(*rs->stringForColumnIndex(0));
        }
        return texts;
    }

    int rowCount() { return index->db()->intForQuery("SELECT count(*) FROM entries"); }

    vltest::TempContainer container;
    pf::URL url;
    std::shared_ptr<VLSearchIndex> index;
};

TEST_F(SearchIndexTest, FileLivesUnderApplicationSupportWithThePartsSchema) {
    EXPECT_EQ(url.path(), container->applicationSupportPath() + "/indexes/fts.db");
    EXPECT_TRUE(pf::FileManager::fileExists(url.path()));
    EXPECT_EQ(VLSearchIndex::paramString(), "tokenize=unicode61, prefix=\"2,4\"");
    // SQLite keeps the text of the statement in sqlite_master, so this must agree with it
    // character for character, spaces included.
    const std::string create =
        "CREATE VIRTUAL TABLE entries USING fts4(entry_id, text, modified_date, "
        "tokenize=unicode61, prefix=\"2,4\")";
    EXPECT_EQ(index->db()->stringForQuery("SELECT sql FROM sqlite_master WHERE name = 'entries'"),
              create);
    EXPECT_EQ(index->db()->stringForQuery("PRAGMA journal_mode"), "wal");

    // What the command-line shell shows, where it is installed.
    std::string command = "sqlite3 '" + url.path() + "' .schema 2>/dev/null";
    // popen starts a shell even when sqlite3 is not installed. The shell then ends with a nonzero
    // status, and the comparison below is skipped.
    if (FILE* shell = ::popen(command.c_str(), "r")) {
        std::string output;
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, shell)) {
            output.append(buffer, n);
        }
        if (::pclose(shell) == 0) {
            EXPECT_NE(output.find(create), std::string::npos) << output;
        }
    }
}

TEST_F(SearchIndexTest, PrepareKeepsRowsUnlessDropping) {
    add("A", "kept");
    pf::Error error;
    ASSERT_TRUE(VLSearchIndex::prepareIndexAtFileURL(url, false, &error));
    EXPECT_EQ(index->uuidsForSearchString("kept"), Strings{"A"});
    // With true the table is emptied while the fixture's index stays open on the file, and that
    // index must go on working, as the next add shows.
    ASSERT_TRUE(VLSearchIndex::prepareIndexAtFileURL(url, true, &error));
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(index->uuidsForSearchString("kept").empty());
    add("B", "after the rebuild");
    EXPECT_EQ(index->uuidsForSearchString("rebuild"), Strings{"B"});
}

TEST_F(SearchIndexTest, PrepareFailuresAreLoggedAndReturned) {
    pf::LogCapture log;
    pf::Error error;
    // 4096 bytes without a SQLite header. SQLite reads the file only when it is first used, so the
    // failure comes at the schema step and not at opening.
    std::string notADatabase = container.writeFile("indexes/junk.db", std::string(4096, 'x'));
    EXPECT_FALSE(
        VLSearchIndex::prepareIndexAtFileURL(pf::URL::fileURL(notADatabase), false, &error));
    EXPECT_EQ(error.domain, kSQLDatabaseErrorDomain);
    EXPECT_EQ(error.code, SQLITE_NOTADB);
    EXPECT_TRUE(log.contains("Failed to create schema for search DB at path"));

    // A folder fails one step earlier, in the open itself, and so logs a different message.
    std::string folder = container->applicationSupportPath() + "/folder.db";
    ASSERT_TRUE(pf::FileManager::createDirectory(folder, true));
    EXPECT_FALSE(VLSearchIndex::prepareIndexAtFileURL(pf::URL::fileURL(folder), false, &error));
    EXPECT_TRUE(log.contains("Failed to open search DB at path"));

    // An index that failed to open has no connection. Searches on it find nothing, writes fail,
    // and closing still succeeds.
    VLSearchIndex unopenable(pf::URL::fileURL(folder));
    EXPECT_FALSE(unopenable.openAndReturnError(&error));
    EXPECT_EQ(error.code, SQLITE_CANTOPEN);
    EXPECT_EQ(unopenable.db(), nullptr);
    EXPECT_TRUE(unopenable.uuidsForSearchString("x").empty());
    EXPECT_FALSE(unopenable.updateEntryWithID("A", "x", std::nullopt, &error));
    EXPECT_TRUE(unopenable.closeAndReturnError(&error));
}

TEST_F(SearchIndexTest, SearchesFindTheRightEntries) {
    add("DOG", "The quick brown dog jumps over the lazy fox.");
    add("CAT", "A big cat sleeps. Dogs bark at it.");
    add("CAFE", "Un caf\xC3\xA9 cr\xC3\xA8me au Z\xC3\xBCrich Bahnhof.");
    add("WORDS", "wonderful wording about the world");
    // Expected lists are in alphabetical order because the hits are sorted before comparing. "dog"
    // misses CAT, whose text has the separate word "Dogs", while "dog*" finds both. "wo*" fits
    // three words of WORDS, yet the entry is listed once.
    struct Case {
        const char* query;
        Strings expected;
    } cases[] = {
        {"dog", {"DOG"}},
        {"DOG", {"DOG"}},
        {"dog*", {"CAT", "DOG"}},
        {"do*", {"CAT", "DOG"}},  // two-character prefix
        {"wond*", {"WORDS"}},     // four-character prefix
        {"wo*", {"WORDS"}},
        {"\"big cat\"", {"CAT"}},  // phrase
        {"\"cat big\"", {}},       // words present, phrase absent
        {"big cat", {"CAT"}},      // both words
        {"fox OR bark", {"CAT", "DOG"}},
        {"cafe", {"CAFE"}},  // accents fold away
        {"caf\xC3\xA9", {"CAFE"}},
        {"CR\xC3\x88ME", {"CAFE"}},
        {"zurich", {"CAFE"}},
        {"absent", {}},
        {"\"unbalanced", {}},
        {"AND", {}},  // malformed: no hit, no crash
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(sorted(index->uuidsForSearchString(c.query)), c.expected);
    }
}

// Searches read identifiers from a narrow index beside the table; it must give what the
// table's own statement gives, in the same order, after deletes and re-adds, and a file that
// lacks the index (made before it existed) must still be searchable until prepared again.
TEST_F(SearchIndexTest, SearchesGiveTheTablesOwnAnswerWithOrWithoutTheIdentifierIndex) {
    // Multiples of three get "evening tea" and the others the morning text, so 10 entries of one
    // kind and 20 of the other.
    for (int i = 0; i < 30; ++i) {
        add("E" + std::to_string(i), i % 3 ? "morning walk by the sea" : "evening tea");
    }
    pf::Error error;
    // Removes E0, E4 and so on up to E28, eight rows, which leaves holes in the docids.
    for (int i = 0; i < 30; i += 4) {
        ASSERT_TRUE(index->deleteEntryWithID("E" + std::to_string(i), &error));
    }
    // E1 was a morning entry and was not deleted, so this changes an existing row and moves it
    // from one query's hits to the other's.
    add("E1", "evening now", pf::Date(2000));
    add("LATE", "a morning at last");
    // The table's own answer, read without the identifier index. No sorting is done, so the
    // comparison covers order too.
    auto plain = [&](const std::string& query) {
        Strings ids;
        auto rs =
            index->db()->executeQuery("SELECT entry_id FROM entries WHERE text MATCH ?;", query);
        while (rs && rs->next()) {
            ids.push_back(*rs->stringForColumnIndex(0));
        }
        return ids;
    };
    auto check = [&](const char* when) {
        for (const char* query : {"morning", "mo*", "evening", "tea OR last", "absent"}) {
            SCOPED_TRACE(std::string(when) + ": " + query);
            EXPECT_EQ(index->uuidsForSearchString(query), plain(query));
        }
        // LATE was inserted last and has to come last among the hits.
        EXPECT_EQ(index->uuidsForSearchString("morning").back(), "LATE");
    };
    // Makes sure the index is there at first, or the "indexed" round would not test it.
    ASSERT_EQ(index->db()->intForQuery(
                  "SELECT count(*) FROM sqlite_master WHERE name = 'entries_docid_entry_id'"),
              1);
    check("indexed");
    ASSERT_TRUE(index->db()->executeUpdate("DROP INDEX entries_docid_entry_id;"));
    check("without the index");
    // Preparing an existing file puts the dropped index back and keeps the rows.
    ASSERT_TRUE(VLSearchIndex::prepareIndexAtFileURL(url, false, &error));
    check("prepared again");

    // A connection that may not index the table's storage still prepares a usable file.
    pf::LogCapture log;
    pf::URL strict = pf::URL::fileURL(container->applicationSupportPath() + "/strict.db");
    SQLDatabase db(strict.path());
    ASSERT_TRUE(db.open());
    // Refuses CREATE INDEX on entries_content, the table in which FTS4 keeps its column values,
    // and allows everything else. The lambda captures nothing, so it converts to the C function
    // pointer SQLite expects.
    sqlite3_set_authorizer(
        db.sqliteHandle(),
        [](void*, int action, const char*, const char* table, const char*, const char*) {
            // SQLite passes null here for some actions, so the pointer is checked before it
            // becomes a string_view.
            bool storage = table && std::string_view(table) == "entries_content";
            return action == SQLITE_CREATE_INDEX && storage ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
    // The refused index is logged but does not count as a failure, because searches work without
    // it.
    ASSERT_TRUE(VLSearchIndex::prepareDatabase(db, false, &error)) << error.debugDescription();
    EXPECT_TRUE(log.contains("Failed to index identifiers of search DB at path"));
    // The authorizer belongs to this connection, so the index opened next is not bound by it.
    db.close();
    auto fallback = VLSearchIndex::initWithIndexFileURL(strict);
    ASSERT_TRUE(fallback->openAndReturnError(&error));
    ASSERT_TRUE(fallback->updateEntryWithID("S", "morning", pf::Date(1), &error));
    EXPECT_EQ(fallback->uuidsForSearchString("mo*"), Strings{"S"});
}

// Identifiers of many hits are read in one walk of the index, of a few scattered ones by a
// lookup each: both give the table's own answer, in its order, across holes left by deletes.
TEST_F(SearchIndexTest, DenseAndScatteredHitsGiveTheTablesOwnAnswer) {
    pf::Error error;
    // Builds 200 entries with words of different density: "every" in all, "odd" in 100, "block" in
    // D40 to D59, "scattered" in three.
    for (int i = 0; i < 200; ++i) {
        std::string text = "every entry";
        text += i % 2 ? " odd" : "";
        text += i == 3 || i == 120 || i == 199 ? " scattered" : "";
        text += i >= 40 && i < 60 ? " block" : "";
        add("D" + std::to_string(i), text);
    }
    // Deletes D45, D52 and so on up to D143, 15 rows, 8 of them odd. That leaves 185 for "every"
    // and 92 for "odd".
    for (int i = 45; i < 150; i += 7) {
        ASSERT_TRUE(index->deleteEntryWithID("D" + std::to_string(i), &error));
    }
    auto plain = [&](const std::string& query) {
        Strings ids;
        auto rs =
            index->db()->executeQuery("SELECT entry_id FROM entries WHERE text MATCH ?;", query);
        while (rs && rs->next()) {
            ids.push_back(*rs->stringForColumnIndex(0));
        }
        return ids;
    };
    // "block" loses D45, D52 and D59 from its 20 and keeps 17. "block odd" starts at 10, loses D45
    // and D59 and keeps 8. None of the scattered entries is deleted or lies in the block, so the
    // OR gives 3 + 17 = 20.
    const struct {
        const char* query;
        size_t hits;
    } cases[] = {{"every", 185}, {"odd", 92},      {"scattered", 3},
                 {"block", 17},  {"block odd", 8}, {"scattered OR block", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Strings found = index->uuidsForSearchString(c.query);
        EXPECT_EQ(found.size(), c.hits);
        EXPECT_EQ(found, plain(c.query));
    }
    // Hits come in insertion order; sorted as text, D3 would be last.
    EXPECT_EQ(index->uuidsForSearchString("scattered"), (Strings{"D3", "D120", "D199"}));
    // A search must not leave a transaction open on the connection.
    EXPECT_FALSE(index->db()->inTransaction());
}

TEST_F(SearchIndexTest, AnIdentifierReachesOnlyItsOwnRow) {
    // Identifiers that a full-text lookup would confuse: some differ only in case, some share
    // words, as ABC-DEF does with ABC and DEF, some read as query syntax, and some contain no word
    // at all.
    const Strings ids = {"ABC", "ABC-DEF", "abc",          "X",    "Y",          "X OR Y", "DEF",
                         "\"",  "*",       "\xE2\x80\xA6", "NEAR", "entry_id:X", "A*",     "^ABC"};
    for (const std::string& id : ids) {
        add(id, "text of " + id + " shared");
    }
    // One row for each identifier shows that no add overwrote a look-alike.
    ASSERT_EQ(rowCount(), static_cast<int>(ids.size()));
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(textsOf(id), Strings{"text of " + id + " shared"});
        // Rewriting one identifier rewrites that row only.
        add(id, "changed " + id, pf::Date(2000));
        EXPECT_EQ(textsOf(id), Strings{"changed " + id});
        EXPECT_EQ(rowCount(), static_cast<int>(ids.size()));
        // The other 13 identifiers must still have one row each after this rewrite.
        for (const std::string& other : ids) {
            if (other != id) {
                EXPECT_EQ(textsOf(other).size(), 1u) << other;
            }
        }
        // Puts the first text and date back, so that the next round starts from the same rows.
        add(id, "text of " + id + " shared", pf::Date(1000));
    }
    // Deleting one leaves every look-alike in place.
    pf::Error error;
    for (const char* id : {"X OR Y", "ABC", "\xE2\x80\xA6", "A*"}) {
        SCOPED_TRACE(id);
        int before = rowCount();
        ASSERT_TRUE(index->deleteEntryWithID(id, &error));
        EXPECT_EQ(rowCount(), before - 1);
        EXPECT_TRUE(textsOf(id).empty());
    }
    for (const char* id : {"X", "Y", "ABC-DEF", "abc", "DEF", "^ABC"}) {
        EXPECT_EQ(textsOf(id).size(), 1u) << id;
    }
    // A snippet is taken from the asked entry only.
    std::vector<pf::Range> ranges;
    // ABC and "X OR Y" were deleted above, while abc, X and Y still contain "shared". The lookups
    // below must give nothing instead of borrowing text from those rows.
    EXPECT_EQ(index->snippetForEntryID("abc", "shared", &ranges), "text of abc shared");
    EXPECT_EQ(index->snippetForEntryID("ABC", "shared", &ranges), std::nullopt);
    EXPECT_EQ(index->snippetForEntryID("X OR Y", "shared", &ranges), std::nullopt);
}

TEST_F(SearchIndexTest, UpdatesWriteOnlyWhenTheDateOrTheTextChanged) {
    add("A", "first words", pf::Date(1000));
    // Counts the rows changed since the connection was opened. An equal count before and after
    // means that nothing was written.
    auto writes = [&] { return sqlite3_total_changes(index->db()->sqliteHandle()); };
    int before = writes();
    add("A", "first words", pf::Date(1000));  // same date and text: nothing written
    EXPECT_EQ(writes(), before);
    // Two saves within one tick of the file system's clock share a date: the text still counts.
    add("A", "second words", pf::Date(1000));
    EXPECT_EQ(textsOf("A"), Strings{"second words"});
    // Half a second is enough to count as a new date, so fractions are kept.
    add("A", "third words", pf::Date(1000.5));
    EXPECT_EQ(textsOf("A"), Strings{"third words"});
    add("A", "fourth words", std::nullopt);  // no date: always written
    add("A", "fifth words", std::nullopt);
    EXPECT_EQ(textsOf("A"), Strings{"fifth words"});
    // An entry without a date is stored with SQL NULL, which the next add has to treat as
    // different from a real date.
    EXPECT_TRUE(
        index->db()->executeQuery("SELECT 1 FROM entries WHERE modified_date IS NULL")->next());
    add("A", "sixth words", pf::Date(1000.5));  // stored date is null: written
    EXPECT_EQ(textsOf("A"), Strings{"sixth words"});
    EXPECT_EQ(rowCount(), 1);
    // The date is stored as seconds since 1970.
    EXPECT_DOUBLE_EQ(index->db()->doubleForQuery("SELECT modified_date FROM entries"),
                     1000.5 + pf::Date::kUnixEpochOffset);
    EXPECT_FALSE(index->db()->inTransaction());
}

// Every row as stored, in index (docid) order: identifier, text, date.
Strings rowsOf(SQLDatabase& db) {
    Strings rows;
    // quote() turns a NULL date into the text NULL, so the third column has a string to read for
    // entries without a date as well.
    auto rs =
        db.executeQuery("SELECT entry_id, text, quote(modified_date) FROM entries ORDER BY docid");
    while (rs && rs->next()) {
        rows.push_back(*rs->stringForColumnIndex(0) + "|" + *rs->stringForColumnIndex(1) + "|" +
                       *rs->stringForColumnIndex(2));
    }
    return rows;
}

TEST_F(SearchIndexTest, ABatchEndsAsItsChangesMadeOneByOne) {
    using Change = VLSearchIndex::EntryChange;
    // These four are written to both files first, so that the batch meets rows to rewrite, leave
    // alone and remove.
    const std::vector<Change> existing = {{"OLD", "old words", pf::Date(5)},
                                          {"SAME", "same words", pf::Date(5)},
                                          {"GONE", "gone words", pf::Date(5)},
                                          {"BACK", "back words", pf::Date(5)}};
    const std::vector<Change> batch = {
        {"NEW1", "new words one", pf::Date(7)},
        {"OLD", "old words changed", pf::Date(8)},  // present: rewritten
        {"SAME", "same words", pf::Date(5)},        // present and unchanged
        {"NEW2", "new words two", std::nullopt},    // no date
        {"GONE", std::nullopt, std::nullopt},       // removed
        {"BACK", std::nullopt, std::nullopt},       // removed, then new again
        {"BACK", "back again", pf::Date(9)},
        {"NEW3", "first text", pf::Date(10)},  // two texts in one batch
        {"NEW4", "between", pf::Date(10)},
        {"NEW3", "second text", pf::Date(11)},
        {"--", "no word in the identifier", pf::Date(12)},
        {"ABSENT", std::nullopt, std::nullopt},  // removal of a missing row
    };
    // A second file takes the same changes one at a time and serves as the expected result.
    auto other = VLSearchIndex::initWithIndexFileURL(
        pf::URL::fileURL(container->applicationSupportPath() + "/one-by-one.db"));
    ASSERT_TRUE(VLSearchIndex::prepareIndexAtFileURL(other->indexFileURL(), false, nullptr));
    ASSERT_TRUE(other->openAndReturnError(nullptr));
    for (auto* target : {index.get(), other.get()}) {
        for (const Change& c : existing) {
            ASSERT_TRUE(target->updateEntryWithID(c.entryID, *c.text, c.modified, nullptr));
        }
    }
    // An entry with text is an update and one without is a removal. BACK is removed and then
    // written again, so it ends as "back again", and NEW3 ends with "second text".
    for (const Change& c : batch) {
        c.text ? other->updateEntryWithID(c.entryID, *c.text, c.modified, nullptr)
               : other->deleteEntryWithID(c.entryID, nullptr);
    }
    pf::Error error;
    ASSERT_TRUE(index->applyChanges(batch, &error)) << error.debugDescription();
    // Rows are compared in docid order, so the batch must also insert in the order given.
    EXPECT_EQ(rowsOf(*index->db()), rowsOf(*other->db()));
    // The identifiers NEW3 and NEW4 begin with "new" too, but their texts do not. They are not
    // found, because a search looks at the text alone.
    EXPECT_EQ(sorted(index->uuidsForSearchString("new*")), (Strings{"NEW1", "NEW2"}));
    EXPECT_EQ(index->uuidsForSearchString("text"), Strings{"NEW3"});
    EXPECT_FALSE(index->db()->inTransaction());
    // Inside a caller's transaction the batch rolls back with it.
    ASSERT_TRUE(index->db()->beginTransaction());
    ASSERT_TRUE(
        index->applyChanges({{"LATE", "late words", pf::Date(1)}, {"LATER", "x", {}}}, &error));
    ASSERT_TRUE(index->db()->rollback());
    // LATE and LATER are gone after the rollback, so both files agree again.
    EXPECT_EQ(rowsOf(*index->db()), rowsOf(*other->db()));
}

TEST_F(SearchIndexTest, TwoConnectionsWritingBatchesNeverInsertTwoRowsForOneIdentifier) {
    constexpr int kIds = 60;
    // Each thread opens its own index, so the two meet in the file and not in a shared object.
    auto writer = [&](const std::string& tag) {
        auto own = VLSearchIndex::initWithIndexFileURL(url);
        ASSERT_TRUE(own->openAndReturnError(nullptr));
        // Three batches of 20: ID0 to ID19, ID20 to ID39, ID40 to ID59. Both writers use the same
        // identifiers, and without a date the second one rewrites what it finds.
        for (int first = 0; first < kIds; first += 20) {
            std::vector<VLSearchIndex::EntryChange> batch;
            for (int i = first; i < first + 20; ++i) {
                batch.push_back({"ID" + std::to_string(i), tag, std::nullopt});
            }
            pf::Error error;
            // A writer that meets the other's lock has to wait for it, not fail.
            EXPECT_TRUE(own->applyChanges(batch, &error)) << error.debugDescription();
        }
    };
    std::thread first(writer, "first");
    std::thread second(writer, "second");
    first.join();
    second.join();
    EXPECT_EQ(rowCount(), kIds);
    // Together with the row count this rules out a duplicate that makes up for a missing
    // identifier.
    EXPECT_EQ(index->db()->intForQuery("SELECT count(DISTINCT entry_id) FROM entries"), kIds);
}

TEST_F(SearchIndexTest, DeleteOfAnAbsentIdentifierSucceeds) {
    pf::Error error;
    // The table is still empty here, and removing nothing counts as success. The last line repeats
    // this for a row that has already been deleted.
    EXPECT_TRUE(index->deleteEntryWithID("NOT-THERE", &error));
    add("A", "words");
    EXPECT_TRUE(index->deleteEntryWithID("A", &error));
    EXPECT_TRUE(index->uuidsForSearchString("words").empty());
    EXPECT_TRUE(index->deleteEntryWithID("A", &error));
}

TEST_F(SearchIndexTest, WritesInsideACallersTransactionUseASavepoint) {
    // SQLite refuses a BEGIN inside a transaction, so the writes that follow have to nest in this
    // one without committing it.
    ASSERT_TRUE(index->db()->beginTransaction());
    add("A", "alpha");
    add("B", "beta");
    pf::Error error;
    // VACUUM cannot run inside a transaction, yet the call still has to succeed here.
    EXPECT_TRUE(index->optimizeAndReturnError(&error));
    ASSERT_TRUE(index->db()->rollback());
    // Had one of the writes committed on its own, its row would have survived the rollback.
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(SearchIndexTest, OptimizeThenVacuumSucceeds) {
    for (int i = 0; i < 50; ++i) {
        add("ID" + std::to_string(i), "entry number " + std::to_string(i) + " with words");
    }
    pf::Error error;
    ASSERT_TRUE(index->optimizeAndReturnError(&error)) << error.debugDescription();
    EXPECT_EQ(index->uuidsForSearchString("words").size(), 50u);
    EXPECT_FALSE(index->db()->inTransaction());
    // The log that VACUUM filled is given back.
    auto log = pf::FileManager::attributesOfItem(url.path() + "-wal");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->size, 0u);
}

TEST_F(SearchIndexTest, SnippetHighlightsAreUTF16RangesOfTheMatchedWords) {
    // The dog emoji takes four bytes in UTF-8 and two units in UTF-16, and each accented letter
    // takes two bytes but one unit, so byte offsets would be wrong in both places.
    const std::string text = "\xF0\x9F\x90\xB6 My dog \xC3\xA9t\xC3\xA9 met another dog today.";
    add("A", text);
    std::vector<pf::Range> ranges;
    std::optional<std::string> snippet = index->snippetForEntryID("A", "dog", &ranges);
    ASSERT_TRUE(snippet);
    // A text this short is returned whole.
    EXPECT_EQ(*snippet, text);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], (pf::Range{6, 3}));  // the emoji counts two units
    // In bytes this word starts at 30: two more for the emoji and one for each of the two accented
    // letters.
    EXPECT_EQ(ranges[1], (pf::Range{26, 3}));
    for (const pf::Range& range : ranges) {
        EXPECT_EQ(pf::UTF16::substring(*snippet, range), "dog");
    }
    // No match and no such entry give the same empty result.
    EXPECT_EQ(index->snippetForEntryID("A", "cat", &ranges), std::nullopt);
    EXPECT_EQ(index->snippetForEntryID("MISSING", "dog", &ranges), std::nullopt);

    // A long text gives a shortened snippet around the match, marked with an ellipsis.
    std::string longText;
    for (int i = 0; i < 60; ++i) {
        longText += "filler" + std::to_string(i) + " ";
    }
    add("B", longText + "needle " + longText);
    snippet = index->snippetForEntryID("B", "needle", &ranges);
    ASSERT_TRUE(snippet);
    // Shorter than the filler on one side of the needle, so both ends have been cut.
    EXPECT_LT(snippet->size(), longText.size());
    EXPECT_NE(snippet->find("\xE2\x80\xA6"), std::string::npos);
    ASSERT_EQ(ranges.size(), 1u);
    // Ranges refer to the snippet and not to the stored text, where the needle lies much further
    // in.
    EXPECT_EQ(pf::UTF16::substring(*snippet, ranges[0]), "needle");
}

TEST(SearchIndexMarkers, HighlightsAcrossLinesAreFound) {
    std::vector<pf::Range> ranges;
    EXPECT_EQ(VLSearchIndex::stringByRemovingMatchMarkers(
                  "a <_fts_match_>big\ncat</_fts_match_> and <_fts_match_>\xC3\xA9\r\nt"
                  "</_fts_match_>",
                  &ranges),
              "a big\ncat and \xC3\xA9\r\nt");
    // Positions are counted after the markers are gone. "big", the line break and "cat" start at 2
    // and take 7 units. The second match starts at 14 and takes 4, since the carriage return and
    // line feed count separately.
    EXPECT_EQ(ranges, (std::vector<pf::Range>{{2, 7}, {14, 4}}));
    EXPECT_EQ(VLSearchIndex::stringByRemovingMatchMarkers("plain", &ranges), "plain");
    // The two ranges of the call before are cleared, so a reused vector holds no old matches.
    EXPECT_TRUE(ranges.empty());
    // An opening marker without its closing one is ordinary text and stays in place.
    EXPECT_EQ(VLSearchIndex::stringByRemovingMatchMarkers("x<_fts_match_>open", &ranges),
              "x<_fts_match_>open");
}

TEST(SearchIndexRewrite, WholeStringGetsPrefixStarsOutsideQuotes) {
    // Each word outside quotes gets a star, and blanks and line breaks stay as typed. Quoted
    // phrases are left as they are.
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"dog", "dog*"},
        {"dog \"big cat\" fi", "dog* \"big cat\" fi*"},
        {"\"big cat\"", "\"big cat\""},
        {"\"big cat\" \"red fox\"", "\"big cat\" \"red fox\""},
        {"  two  words ", "  two*  words* "},
        {"line\nbreak", "line*\nbreak*"},
        {"caf\xC3\xA9 cr\xC3\xA8me", "caf\xC3\xA9* cr\xC3\xA8me*"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VLSearchIndex::stringByAppendingPrefixCharToTokensInSearchString(c.input),
                  c.expected)
            << c.input;
    }
}

TEST(SearchIndexRewrite, OnlyTheWordAtTheCursorGetsAStar) {
    // A star is added only when the cursor stands right after the last character of a word. In
    // "big dog", 3 marks "big" and 7 marks "dog", while 4 in the line-break case stands before
    // "dog" and changes nothing.
    struct Case {
        const char* input;
        std::size_t position;
        const char* expected;
    } cases[] = {
        {"dog", 3, "dog*"},
        {"dog", 99, "dog*"},  // past the end means the end
        {"dog ", 4, "dog "},  // after a trailing blank
        {"dog", 1, "dog"},    // inside a word
        {"dog", 0, "dog"},
        {"", 0, ""},
        {"big dog", 3, "big* dog"},  // the word before the cursor only
        {"big dog", 7, "big dog*"},  // earlier words stay alone
        {"big\ndog", 4, "big\ndog"},
        {"\xF0\x9F\x90\xB6x", 3, "\xF0\x9F\x90\xB6x*"},  // positions count UTF-16 units
        {"caf\xC3\xA9 x", 4, "caf\xC3\xA9* x"},
    };
    for (const Case& c : cases) {
        // With the emoji, position 3 is the end of the text: two units and the x. In the accented
        // case, 4 is the end of the first word, though that word has five bytes.
        EXPECT_EQ(VLSearchIndex::stringByAppendingPrefixCharToCurrentTokenInSearchString(
                      c.input, c.position),
                  c.expected)
            << c.input << " @" << c.position;
    }
}

TEST_F(SearchIndexTest, TwoConnectionsNeverInsertTwoRowsForOneIdentifier) {
    constexpr int kIds = 40;
    // The same race with single updates: looking for the row and inserting it must be one step for
    // the other connection, or both could find nothing and insert.
    auto writer = [&](const std::string& tag) {
        auto own = VLSearchIndex::initWithIndexFileURL(url);
        ASSERT_TRUE(own->openAndReturnError(nullptr));
        for (int i = 0; i < kIds; ++i) {
            pf::Error error;
            // No date is given, so the writer that comes second to an identifier rewrites the row.
            EXPECT_TRUE(own->updateEntryWithID("ID" + std::to_string(i), tag, std::nullopt, &error))
                << error.debugDescription();
        }
    };
    std::thread first(writer, "first");
    std::thread second(writer, "second");
    first.join();
    second.join();
    EXPECT_EQ(rowCount(), kIds);
    EXPECT_EQ(index->db()->intForQuery("SELECT count(DISTINCT entry_id) FROM entries"), kIds);
}

TEST_F(SearchIndexTest, ReaderSeesCommittedRowsWhileAWriterHoldsItsTransaction) {
    add("A", "visible");
    auto writer = VLSearchIndex::initWithIndexFileURL(url);
    ASSERT_TRUE(writer->openAndReturnError(nullptr));
    ASSERT_TRUE(writer->db()->beginTransaction());
    // Stays uncommitted while the other connection searches.
    ASSERT_TRUE(writer->updateEntryWithID("B", "visible too", std::nullopt, nullptr));
    index->db()->setBusyRetryTimeout(0);  // a reader that had to wait would fail at once
    // In WAL mode a reader sees the last committed state without waiting, so B is absent but the
    // search succeeds.
    EXPECT_EQ(index->uuidsForSearchString("visible"), Strings{"A"});
    ASSERT_TRUE(writer->db()->commit());
    // A new search starts from the newly committed state and finds both.
    EXPECT_EQ(sorted(index->uuidsForSearchString("visible")), (Strings{"A", "B"}));
}

TEST_F(SearchIndexTest, AClosedIndexLeavesItsConnectionToTheNextOnTheSameFile) {
    auto first = VLSearchIndex::initWithIndexFileURL(url);
    ASSERT_TRUE(first->openAndReturnError(nullptr));
    // Kept to compare addresses after the close, not to be used as a connection.
    sqlite3* handle = first->db()->sqliteHandle();
    ASSERT_TRUE(first->closeAndReturnError(nullptr));
    // Written through the fixture's own connection while the closed one lies idle, so the reused
    // connection must pick up changes made in between.
    add("A", "fresh words");
    auto second = VLSearchIndex::initWithIndexFileURL(url);
    ASSERT_TRUE(second->openAndReturnError(nullptr));
    // The same handle shows that the connection was handed on and not opened anew.
    EXPECT_EQ(second->db()->sqliteHandle(), handle);
    EXPECT_EQ(second->uuidsForSearchString("fresh"), Strings{"A"});
    second.reset();
    // A file replaced meanwhile gets a connection of its own.
    index.reset();
    // The log and shared-memory files go with the database; an old log beside a new file could be
    // taken for its own.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        pf::FileManager::removeItem(url.path() + suffix);
    }
    ASSERT_TRUE(VLSearchIndex::prepareIndexAtFileURL(url, false, nullptr));
    auto writer = VLSearchIndex::initWithIndexFileURL(url);
    ASSERT_TRUE(writer->openAndReturnError(nullptr));
    ASSERT_TRUE(writer->updateEntryWithID("B", "fresh start", std::nullopt, nullptr));
    auto third = VLSearchIndex::initWithIndexFileURL(url);
    ASSERT_TRUE(third->openAndReturnError(nullptr));
    // The old file held A with "fresh words". Finding B alone, and nothing for "words", shows that
    // this connection is on the new file.
    EXPECT_EQ(third->uuidsForSearchString("fresh"), Strings{"B"});
    EXPECT_EQ(third->uuidsForSearchString("words"), Strings{});
}

TEST_F(SearchIndexTest, DescriptionNamesThePath) {
    EXPECT_NE(index->description().find(" (path:" + url.path() + ")"), std::string::npos);
    pf::Error error;
    EXPECT_TRUE(index->closeAndReturnError(&error));
    // Closing gives up the connection, a second close still succeeds, and the same object can be
    // opened again.
    EXPECT_EQ(index->db(), nullptr);
    EXPECT_TRUE(index->closeAndReturnError(&error));
    EXPECT_TRUE(index->openAndReturnError(&error));
}

}  // namespace

namespace {

TEST(SearchIndexDeathTest, IndexFileMustBeAFileURL) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A valid URL that does not name a file, so what is refused is its kind and not its form.
    pf::URL web = *pf::URL::parse("https://example.com/fts.db");
    // Both the constructor and the static prepare call check the URL themselves, since either can
    // be the first to receive it.
    EXPECT_DEATH(VLSearchIndex index(web), "Invalid parameter not satisfying");
    EXPECT_DEATH(VLSearchIndex::prepareIndexAtFileURL(web, false, nullptr),
                 "Invalid parameter not satisfying");
}

}  // namespace

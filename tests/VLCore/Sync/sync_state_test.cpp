// The Dropbox sync-state store on disk: records, metadata, lookups and local states.
#include "VLCore/Sync/VLDropboxSyncState.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>

#include "VLCore/CoreData/Dropbox/VLDropboxStateModel.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempContainer.h"

namespace {

// Exercises a sync-state store in a real SQLite file: what is kept across reopening, how lookups
// compare paths, and what happens when the file or a save fails. Tests change records through the
// state's context, save, and then read back through a reopened or second state. Work on the
// context goes through onQueue, which waits for it to finish. A separate SQLite connection alters
// the file directly to provoke failures. Inserting a record does not save it; tests that need it
// on disk call save themselves.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs SQL on the store file through a connection of its own, as another program would.
void runSQL(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    // SQLite allocates the message when a statement fails and the caller must free it. On success
    // it stays null, which sqlite3_free accepts.
    sqlite3_free(message);
    sqlite3_close(db);
}

class SyncStateTest : public ::testing::Test {
  protected:
    vltest::TempContainer container;
    std::string storePath = container->documentsPath() + "/Dropbox.db";
    std::unique_ptr<VLDropboxSyncState> state;

    void SetUp() override { ASSERT_TRUE(open()); }

    bool open(pf::Error* error = nullptr) {
        // The old state is released before the same file is opened again, so later reads come from
        // the new store rather than the old object.
        state.reset();
        auto store = VLDropboxStateStore::prepareStoreAtURL(storePath, error);
        // After a failed open the state stays null, so a test must not use it until a later open
        // succeeds.
        if (!store) {
            return false;
        }
        state = std::make_unique<VLDropboxSyncState>(store);
        return true;
    }

    template <class F>
    void onQueue(F&& f) {
        // Waiting here is what lets callers capture locals by reference and read the results
        // straight afterwards. An ASSERT inside the block leaves just that block, and the test
        // continues after it.
        state->context()->performAndWait(f);
    }

    void addRecord(const std::string& path, const std::string& rev) {
        onQueue([&] {
            auto record = VLDropboxFileState::insertInManagedObjectContext(state->context());
            record->setRemotePath(path);
            record->setRemoteRev(rev);
            // Larger than 32 bits can hold (about 4.29 billion), so a narrower column or
            // conversion would show up when the value is read back.
            record->setRemoteBytesValue(1234567890123);
            record->setRemoteModified(pf::Date(3.5e8));
            record->setRemoteIsDeletedValue(false);
        });
    }

    // An empty result means no record, or a record without a revision. A lookup that fails is
    // reported by the EXPECT instead.
    std::optional<std::string> revOf(const std::string& path) {
        std::optional<std::string> rev;
        onQueue([&] {
            std::shared_ptr<VLDropboxFileState> record;
            EXPECT_TRUE(state->remoteStateWithPath(path, record));
            if (record) {
                rev = record->remoteRev();
            }
        });
        return rev;
    }
};

TEST_F(SyncStateTest, RecordsAndMetadataSurviveReopening) {
    addRecord("/Journal.vorlin/entries/ABC.vlentry", "r1");
    onQueue([&] {
        state->setLastDeltaCursor("cursor-1");
        state->setLastDeltaDate(pf::Date(4.0e8 + 0.25));
        ASSERT_TRUE(state->markDeletedLocalFileAtPath("/j/entries/gone.vlentry"));
        ASSERT_TRUE(state->save());
    });
    ASSERT_TRUE(open());
    EXPECT_EQ(state->lastDeltaCursor(), "cursor-1");
    EXPECT_EQ(state->lastSyncDate(), pf::Date(4.0e8 + 0.25));
    onQueue([&] {
        std::shared_ptr<VLDropboxFileState> record;
        // Each part of the path differs in case from the stored one, yet the record is found and
        // reports its original spelling.
        ASSERT_TRUE(state->remoteStateWithPath("/JOURNAL.VORLIN/Entries/abc.VLENTRY", record));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->remotePath(), "/Journal.vorlin/entries/ABC.vlentry");
        EXPECT_EQ(record->remoteBytesValue(), 1234567890123);
        EXPECT_EQ(record->remoteModified(), pf::Date(3.5e8));
        EXPECT_FALSE(record->remoteIsDeletedValue());
        EXPECT_FALSE(record->localModified());
        std::shared_ptr<VLDropboxLocalDelete> deleted;
        // The doubled slash is tidied before the lookup, so this still finds the record.
        ASSERT_TRUE(state->localDeleteRecordWithPath("/j/entries//gone.vlentry", deleted));
        EXPECT_TRUE(deleted);
        // The variable still holds the record found above, so the check also shows that a miss
        // clears the output while the call itself returns true.
        ASSERT_TRUE(state->localDeleteRecordWithPath("/j/entries/GONE.vlentry", deleted));
        EXPECT_FALSE(deleted) << "local paths are looked up exactly";
    });
}

TEST_F(SyncStateTest, ANonUTF8OrAccentedPathIsFoundIgnoringCase) {
    addRecord("/Journal.vorlin/entries/Été.vlentry", "r2");
    // Ignoring case must reach beyond ASCII, as É and é are different bytes in UTF-8. Accents
    // still count, so "ete" is another name. The record was not saved: lookups see pending inserts
    // too.
    EXPECT_EQ(revOf("/journal.vorlin/ENTRIES/ÉTÉ.vlentry"), "r2");
    EXPECT_EQ(revOf("/journal.vorlin/entries/ete.vlentry"), std::nullopt);
}

TEST_F(SyncStateTest, AnUnreadableFileIsRefusedAndLeftUntouched) {
    state.reset();
    // Repeating one byte gives the file no SQLite header, so it cannot be taken for a database.
    std::string garbage(4096, '\x5a');
    ASSERT_TRUE(pf::FileManager::removeItem(storePath));
    container.writeFile("Documents/Dropbox.db", garbage);
    pf::Error error;
    EXPECT_FALSE(open(&error));
    EXPECT_FALSE(error.localizedDescription.empty());
    // Comparing the whole contents shows that a refusal neither recreates nor repairs the file.
    EXPECT_EQ(readAll(storePath), garbage);
}

TEST_F(SyncStateTest, ADeletedFileGivesAnEmptyStore) {
    addRecord("/Journal.vorlin/entries/A.vlentry", "r1");
    onQueue([&] {
        state->setLastDeltaCursor("c");
        ASSERT_TRUE(state->save());
    });
    // The state is let go before its file is removed, so the next open starts from a missing file
    // and nothing can carry over in memory.
    state.reset();
    ASSERT_TRUE(pf::FileManager::removeItem(storePath));
    ASSERT_TRUE(open());
    EXPECT_EQ(state->lastDeltaCursor(), std::nullopt);
    EXPECT_EQ(state->lastSyncDate(), std::nullopt);
    EXPECT_EQ(revOf("/Journal.vorlin/entries/A.vlentry"), std::nullopt);
}

TEST_F(SyncStateTest, AFailedSaveKeepsTheOldCursorAndRowsAndTheNextSaveWritesBoth) {
    addRecord("/Journal.vorlin/entries/A.vlentry", "r1");
    onQueue([&] {
        state->setLastDeltaCursor("old");
        ASSERT_TRUE(state->save());
    });
    // The trigger makes inserts into this one table fail, while the cursor is kept elsewhere.
    // Saving must therefore treat both as one unit: a new cursor stored without its rows would
    // claim changes that the store does not hold.
    runSQL(storePath,
           "CREATE TRIGGER refuse BEFORE INSERT ON \"FileState\" "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    addRecord("/Journal.vorlin/entries/B.vlentry", "r2");
    onQueue([&] {
        state->setLastDeltaCursor("new");
        EXPECT_FALSE(state->save());
    });
    {
        // A second state reads what is really on disk. The first would answer "new" from its
        // pending changes.
        VLDropboxSyncState other(VLDropboxStateStore::prepareStoreAtURL(storePath));
        EXPECT_EQ(other.lastDeltaCursor(), "old");
    }
    runSQL(storePath, "DROP TRIGGER refuse;");
    // Neither the cursor nor the record is set again, so this passes only if the failed save kept
    // both pending.
    onQueue([&] { EXPECT_TRUE(state->save()); });
    ASSERT_TRUE(open());
    EXPECT_EQ(state->lastDeltaCursor(), "new");
    EXPECT_EQ(revOf("/Journal.vorlin/entries/A.vlentry"), "r1");
    EXPECT_EQ(revOf("/Journal.vorlin/entries/B.vlentry"), "r2");
}

TEST_F(SyncStateTest, AFailedLookupIsToldApartFromAMissingRecord) {
    runSQL(storePath, "DROP TABLE \"FileState\";");
    onQueue([&] {
        std::shared_ptr<VLDropboxFileState> record;
        pf::Error error;
        // A false return with an error means the lookup could not be made. A missing record gives
        // true with a null record, as revOf relies on.
        EXPECT_FALSE(
            state->remoteStateWithPath("/Journal.vorlin/entries/A.vlentry", record, &error));
        EXPECT_FALSE(record);
        EXPECT_FALSE(error.domain.empty());
    });
}

TEST_F(SyncStateTest, LocalStateComesFromTheFileOrItsDeletionRecord) {
    std::string path = container.writeFile("Documents/Journal.vorlin/entries/A.vlentry", "12345");
    // A server date (whole seconds) stamped on the file reads back bit for bit; a local
    // date keeps its fraction.
    const pf::Date serverDate(378691200.0);
    ASSERT_TRUE(pf::FileManager::setModificationDate(path, serverDate));
    onQueue([&] {
        auto local = state->localStateWithPath(path);
        ASSERT_TRUE(local);
        // Exact equality is fair here, because a double holds whole numbers of this size without
        // rounding.
        EXPECT_EQ(local->localModified.timeIntervalSinceReferenceDate(),
                  serverDate.timeIntervalSinceReferenceDate());
        EXPECT_EQ(local->localBytes, 5u);
        EXPECT_FALSE(local->localIsDeleted);
    });
    ASSERT_TRUE(pf::FileManager::setModificationDate(path, pf::Date(378691200.123456)));
    onQueue([&] {
        // Near 3.8e8 neighbouring doubles lie about 6e-8 apart, so a fraction cannot be expected
        // back exactly. A tolerance of 1e-6 leaves room for that.
        EXPECT_NEAR(state->localStateWithPath(path)->localModified.timeIntervalSinceReferenceDate(),
                    378691200.123456, 1e-6);
    });
    ASSERT_TRUE(pf::FileManager::removeItem(path));
    onQueue([&] {
        pf::Error error;
        // The file was removed without marking its deletion, so there is neither a file nor a
        // record to answer from.
        EXPECT_FALSE(state->localStateWithPath(path, &error));
        EXPECT_TRUE(error.domain.empty()) << "absent, not failed";
    });
}

TEST_F(SyncStateTest, NoticingADeletionTwiceKeepsOneRecordWithTheLaterDate) {
    pf::ScopedManualClock clock(5.0e8);
    std::string path = container->documentsPath() + "/Journal.vorlin/entries/Gone.vlentry";
    onQueue([&] { ASSERT_TRUE(state->markDeletedLocalFileAtPath(path)); });
    // The second notice comes a minute later, so the surviving record must carry 500000060 instead
    // of the first date.
    clock->advance(60);
    onQueue([&] {
        ASSERT_TRUE(state->markDeletedLocalFileAtPath(path));
        ASSERT_TRUE(state->save());
        pf::FetchRequest all(VLDropboxLocalDelete::entityName());
        // Counting rows catches a second insert, which a lookup by path could hide by returning
        // just one of them.
        EXPECT_EQ(state->context()->countForFetchRequest(all), 1u);
        auto local = state->localStateWithPath(path);
        ASSERT_TRUE(local);
        EXPECT_TRUE(local->localIsDeleted);
        EXPECT_EQ(local->localModified, pf::Date(5.0e8 + 60));
    });
    // The file is back: its record is ignored while it exists.
    container.writeFile("Documents/Journal.vorlin/entries/Gone.vlentry", "x");
    onQueue([&] { EXPECT_FALSE(state->localStateWithPath(path)->localIsDeleted); });
}

}  // namespace

namespace {

TEST(SyncStateEntities, InsertingWithoutAContextStopsWithTheParameterName) {
    // The call is expected to end the process, so it runs in a child process, and its error output
    // must contain this text with the parameter's name.
    EXPECT_DEATH(VLDropboxFileState::insertInManagedObjectContext(nullptr),
                 "Invalid parameter not satisfying: moc_");
    EXPECT_DEATH(VLDropboxLocalDelete::entityInManagedObjectContext(nullptr),
                 "Invalid parameter not satisfying: moc_");
    // The failing-save and failed-lookup tests name this table in their SQL, so renaming the
    // entity would break them as well.
    EXPECT_STREQ(VLDropboxFileState::entityName(), "FileState");
    EXPECT_STREQ(VLDropboxLocalDelete::entityName(), "LocalDelete");
}

}  // namespace

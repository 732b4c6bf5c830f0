/*
 * Checks what the journal store keeps on disk and how it treats two rows with one identifier. Each
 * test writes through contexts made on a coordinator, saves, and then reads back, in most cases
 * through a new context so that the answer does not come from the objects just written. The
 * migration test also opens the SQLite file directly to see its indexes. Where a store is
 * reopened, the first coordinator and its context live in an inner block, so the test's own
 * references to them end before the file is opened again.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Calendar.h"
#include "tests/VLCore/CoreData/JournalFixture.h"

namespace {

using pf::ConcurrencyType;
using pf::ManagedObjectContext;
using pf::Value;

using JournalStore = vltest::JournalFixture;

// Sorted by uuid, so tests with fixed identifiers can address rows by position. A failed fetch is
// reported and gives an empty list. A row of another class is reported too and leaves a null in
// its place, which keeps the positions of the others.
std::vector<std::shared_ptr<VLEntry>> entries(
    const std::shared_ptr<ManagedObjectContext>& context) {
    auto rows =
        context->executeFetchRequest(pf::FetchRequest("JournalEntry", nullptr, {{"uuid", true}}));
    EXPECT_TRUE(rows);
    std::vector<std::shared_ptr<VLEntry>> out;
    for (const auto& row : rows.value_or(std::vector<std::shared_ptr<pf::ManagedObject>>{})) {
        out.push_back(std::dynamic_pointer_cast<VLEntry>(row));
        EXPECT_TRUE(out.back());
    }
    return out;
}

// The names of the indexes on the entries' table.
std::set<std::string> entryIndexes(const std::string& path) {
    std::set<std::string> names;
    sqlite3* db = nullptr;
    // A read-only connection of its own shows what is really in the file and cannot create one if
    // the path is wrong.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // SQLite lists the indexes it makes by itself for UNIQUE and PRIMARY KEY constraints with a
    // null sql column. The last condition leaves those out, so only indexes made by a CREATE INDEX
    // statement are returned.
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                 "tbl_name = 'JournalEntry' AND sql IS NOT NULL",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // The text belongs to the statement and is valid only until the next step, so it is copied
        // into the set at once.
        names.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // open statements.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return names;
}

// Writes two linked entries, closes the store and compares every attribute after reopening. The
// values are chosen to be easy to damage: text outside ASCII, quotes, nested dictionaries, a
// negative number, and dates with fractions of a second.
TEST_F(JournalStore, RowsSurviveClosingAndReopening) {
    Value::Dictionary location{{"Latitude", Value(52.520008)},
                               {"Longitude", Value(13.404954)},
                               {"Place Name", Value("Café Einstein")},
                               {"Time", Value(pf::Date(381234567.5))}};
    Value::Dictionary weather{{"Temperature", Value(-3.5)}, {"Code", Value(800)}};
    // Dates are compared for equality below, so the fractional digits must survive the trip
    // through the file without rounding.
    const pf::Date created(381234567.0), modified(381234999.123456), photo(381235000.987654);
    std::string uuid;
    {
        auto store = openStore();
        auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
        auto entry = VLEntry::insertInManagedObjectContext(context);
        // The uuid is generated on insert, so it is noted here to find the row again after
        // reopening.
        uuid = *entry->uuid();
        entry->setCreationDate(created);
        entry->setEntryText(std::string("# Title\n\nBody with ünïcode and 'quotes' 😀"));
        entry->setStarredValue(true);
        entry->setModified(modified);
        entry->setPhotoModified(photo);
        entry->setLocation(Value(location));
        entry->setWeather(Value(weather));
        auto travel = makeTag(context, "Travel", true, 2);
        auto food = makeTag(context, "food", true, 1);
        entry->setTags({travel, food});
        auto other = VLEntry::insertInManagedObjectContext(context);
        other->setIsEntryDeletedValue(true);
        // Travel is now linked to both entries, which the inverse relationship has to show after
        // the reload.
        other->addTagsObject(travel);
        pf::Error error;
        ASSERT_TRUE(context->save(&error)) << error.debugDescription();
    }
    auto store = openStore();
    auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    auto rows = entries(context);
    ASSERT_EQ(rows.size(), 2u);
    // The rows come sorted by generated identifiers, so either entry may be first.
    auto entry = rows[0]->uuid() == uuid ? rows[0] : rows[1];
    auto other = entry == rows[0] ? rows[1] : rows[0];
    EXPECT_EQ(entry->creationDate(), created);
    // The expected year is computed in the current calendar instead of written as a number,
    // because this test sets no time zone and the year is derived in whichever one is in force.
    EXPECT_EQ(entry->creationYear(), pf::Calendar::current().year(created));
    EXPECT_EQ(entry->entryText(), "# Title\n\nBody with ünïcode and 'quotes' 😀");
    EXPECT_EQ(entry->isEntryDeleted(), false);
    EXPECT_EQ(entry->starred(), true);
    EXPECT_EQ(entry->modified(), modified);
    EXPECT_EQ(entry->photoModified(), photo);
    EXPECT_EQ(entry->location(), Value(location));
    EXPECT_EQ(entry->weather(), Value(weather));
    std::vector<std::string> names;
    for (const auto& tag : entry->orderedTags()) {
        names.push_back(*tag->name());
    }
    // Travel has count 2 and food has 1, so Travel comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"Travel", "food"}));
    auto travel = entry->orderedTags()[0];
    EXPECT_EQ(travel->normalizedName(), "travel");
    EXPECT_EQ(travel->isCanonical(), true);
    EXPECT_EQ(travel->normalizedEntryCount(), 2);
    EXPECT_EQ(travel->entries().size(), 2u);
    EXPECT_EQ(other->isEntryDeletedValue(), true);
    // Attributes that were left unset come back as absent, not as a zero date or an empty
    // dictionary.
    EXPECT_FALSE(other->photoModified());
    EXPECT_TRUE(other->weather().isNull());
}

// Builds a version 1 file, opens it as version 2, and checks three things: the derived years, the
// removal of a duplicate identifier, and the change of indexes. It ends by showing that the
// uniqueness rule also holds for new inserts.
TEST_F(JournalStore, AVersionOneStoreOpensMigratedWithTheYearFilled) {
    pf::ScopedCalendarSettings settings("en_US", "Europe/Berlin");
    pf::Calendar calendar = pf::Calendar::current();
    // Two neighbouring seconds on either side of New Year in Berlin. In UTC they are 22:59:59 and
    // 23:00:00 on 31 December 2012, so a migration that took the year in UTC would give 2012 for
    // both.
    const pf::Date lastSecondOf2012 = calendar.date({2012, 12, 31, 23, 59, 59});
    const pf::Date firstSecondOf2013 = calendar.date({2013, 1, 1, 0, 0, 0});
    {
        auto store = openStore(1);
        auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
        auto insert = [&](const char* uuid, std::optional<pf::Date> date) {
            auto e = context->insertNewObject("JournalEntry");
            e->setValue(Value(uuid), "uuid");
            // Row C passes no date, which is stored as null and must leave its year empty after
            // the migration.
            e->setValue(date ? Value(*date) : Value(), "creationDate");
            e->setValue(Value(std::string("text of ") + uuid), "entryText");
            return e;
        };
        insert("A", lastSecondOf2012);
        insert("B", firstSecondOf2013);
        insert("C", std::nullopt);
        // Version 1 had no uniqueness: a duplicate row for one identifier.
        auto duplicate = insert("A", firstSecondOf2013);
        // The tag hangs on the duplicate only. If the migration merged the two rows instead of
        // dropping one, the remaining "A" would show it.
        auto tag = context->insertNewObject("Tag");
        tag->setValue(Value("Travel"), "name");
        duplicate->addObject(tag, "tags");
        pf::Error error;
        ASSERT_TRUE(context->save(&error)) << error.debugDescription();
    }
    // Proves that the plain index exists before the migration, so its absence afterwards means
    // that it was removed.
    EXPECT_TRUE(entryIndexes(storePath()).count("pf_index_JournalEntry_uuid"));
    // Opening the same file with the newer model is all it takes to start the migration.
    auto store = openStore(2);
    ASSERT_TRUE(store);
    // The identifier is searched by its uniqueness index alone from now on.
    std::set<std::string> indexes = entryIndexes(storePath());
    EXPECT_TRUE(indexes.count("pf_unique_JournalEntry_uuid"));
    EXPECT_FALSE(indexes.count("pf_index_JournalEntry_uuid"));
    EXPECT_TRUE(indexes.count("pf_index_JournalEntry_creationDate"));
    auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    auto rows = entries(context);
    ASSERT_EQ(rows.size(), 3u);  // the duplicate went, its tag row stays without it
    // Both "A" rows had the same uuid, so the date tells which one stayed: the first inserted,
    // from the last second of 2012, without the other's tag.
    EXPECT_EQ(rows[0]->uuid(), "A");
    EXPECT_EQ(rows[0]->creationDate(), lastSecondOf2012);
    EXPECT_EQ(rows[0]->creationYear(), 2012);
    EXPECT_TRUE(rows[0]->tags().empty());
    EXPECT_EQ(rows[1]->creationYear(), 2013);
    EXPECT_FALSE(rows[2]->creationYear());
    EXPECT_EQ(rows[2]->entryText(), "text of C");
    // And from now on the store keeps one row per identifier.
    auto again = VLEntry::insertInManagedObjectContext(context);
    // "B" is already in the store, so saving this new object has to change the existing row. The
    // count stays at three and the text is replaced.
    again->setUuid(std::string("B"));
    again->setEntryText(std::string("new text of B"));
    ASSERT_TRUE(context->save());
    rows = entries(context);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]->entryText(), "new text of B");
}

TEST_F(JournalStore, APushedSecondInsertOfAnIdentifierUpdatesTheRow) {
    // The editor saved entry X on the main context while the indexing thread, which looked
    // X up before, inserts its own row for X.
    auto store = openStore();
    // main sits on the store and refresh is its child, so a save of refresh goes only into main,
    // and a save of main writes to the file. The test relies on this order to let the two rows for
    // X meet in memory first and in the store later.
    auto main = ManagedObjectContext::make(ConcurrencyType::MainQueue, store);
    auto saved = VLEntry::insertInManagedObjectContext(main);
    saved->setUuid(std::string("X"));
    saved->setEntryText(std::string("from the editor"));
    auto refresh = ManagedObjectContext::make(ConcurrencyType::Confinement, main);
    auto lookup = refresh->executeFetchRequest(
        pf::FetchRequest("JournalEntry", pf::Predicate::parse("uuid == %@", {Value("Y")})));
    ASSERT_TRUE(lookup && lookup->empty());
    auto second = VLEntry::insertInManagedObjectContext(refresh);
    second->setUuid(std::string("X"));
    second->setEntryText(std::string("from the file"));
    second->addTagsObject(makeTag(refresh, "Travel", true, 1));
    pf::Error error;
    ASSERT_TRUE(refresh->save(&error)) << error.debugDescription();
    // Once pushed, the second object takes on the identity of the editor's row, so both stand for
    // one record. The incoming text and tag replace what the editor's object held.
    EXPECT_EQ(second->objectID(), saved->objectID());
    EXPECT_EQ(saved->entryText(), "from the file");
    EXPECT_EQ(saved->tags().size(), 1u);
    // Up to here X existed only as a pending insert in main. After this save it is a stored row,
    // which makes the next insert a different case.
    ASSERT_TRUE(main->save(&error)) << error.debugDescription();
    // Saved first, then inserted again through the child: still one row.
    auto third = VLEntry::insertInManagedObjectContext(refresh);
    third->setUuid(std::string("X"));
    third->setEntryText(std::string("refreshed again"));
    ASSERT_TRUE(refresh->save(&error)) << error.debugDescription();
    ASSERT_TRUE(main->save(&error)) << error.debugDescription();
    // A context made directly on the store shares no objects with main or refresh, so it shows
    // what was written.
    auto reader = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    auto rows = entries(reader);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->entryText(), "refreshed again");
    EXPECT_TRUE(rows[0]->tags().empty());  // the last insert had no tags
}

}  // namespace

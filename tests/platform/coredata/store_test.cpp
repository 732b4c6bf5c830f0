/*
 * Runs managed object contexts and their store against real SQLite files. Objects are made in a
 * context, saved to the store or to a parent context, and then usually read through a new context
 * or a reopened store, so that the values compared come from the saved rows and not from objects
 * still in memory. Some tests open the same file with plain sqlite3 to damage a value, drop an
 * index or look at the schema. The rest covers model validation, migration between versions,
 * refusal of unsuitable files, store metadata, and what a save does when two objects share a
 * unique key.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <map>

#include "platform/coredata/CoreDataErrors.h"
#include "platform/foundation/Log.h"
#include "tests/platform/coredata/TestModel.h"

namespace pftest {
namespace {

using Store = StoreFixture;

// The declaring calls report nothing themselves. A mistake surfaces when build() returns null and
// fills the error, with the same code for each kind of mistake.
TEST(ModelBuilder, RejectsModelsThatCannotBeStored) {
    struct Case {
        const char* what;
        // Applies one faulty declaration to the builder it is given. The calls chain, and
        // attributes, relationships and indexes belong to the entity named last before them.
        std::function<void(ManagedObjectModel::Builder&)> declare;
    };
    const Case cases[] = {
        {"bad entity name", [](auto& b) { b.entity("No te"); }},
        {"reserved prefix", [](auto& b) { b.entity("pf_Note"); }},
        {"repeated entity", [](auto& b) { b.entity("A").entity("A"); }},
        {"repeated property",
         [](auto& b) {
             b.entity("A")
                 .attribute("x", AttributeType::String)
                 .attribute("x", AttributeType::Date);
         }},
        {"quote in a name",
         [](auto& b) { b.entity("A").attribute("x\"y", AttributeType::String); }},
        {"default of the wrong type",
         [](auto& b) { b.entity("A").attribute("d", AttributeType::Date, Value("today")); }},
        {"unknown destination", [](auto& b) { b.entity("A").toMany("bs", "B", "as"); }},
        {"inverse missing",
         [](auto& b) {
             // Both entities exist here, but A.bs names "as" as its inverse and B declares only
             // "xs", so the pair does not close.
             b.entity("A").toMany("bs", "B", "as").entity("B").toMany("xs", "A", "bs");
         }},
        {"unique on unknown attribute", [](auto& b) { b.entity("A").unique({"nope"}); }},
        {"ordered index on unknown attribute",
         [](auto& b) {
             b.entity("A").orderedIndex({{"nope", true}});
         }},
        {"ordered index on a transformable",
         [](auto& b) {
             b.entity("A").attribute("t", AttributeType::Transformable).orderedIndex({{"t", true}});
         }},
        {"empty ordered index", [](auto& b) { b.entity("A").orderedIndex({}); }},
    };
    for (const Case& c : cases) {
        // Each case gets its own builder, because a mistake carried over from the case before
        // would make the next one fail for the wrong reason.
        ManagedObjectModel::Builder b("M", 1);
        c.declare(b);
        Error error;
        EXPECT_FALSE(b.build(&error)) << c.what;
        EXPECT_TRUE(error.is(kCocoaErrorDomain, kCoreDataError)) << c.what;
    }
    // A sound model still has to build, otherwise a builder that refused everything would pass the
    // loop above.
    EXPECT_TRUE(notesModel());
}

TEST_F(Store, EveryAttributeAndTheRelationshipSurviveReopening) {
    // Mixes the kinds of value a transformable dictionary may hold. Count is 2 to the power 40,
    // too big for 32 bits, and the fraction .125 in When is a whole number of microseconds, so it
    // can be compared exactly after the round trip.
    Value::Dictionary meta{
        {"Latitude", Value(48.856614123456789)},
        {"When", Value(Date(381234567.125))},  // property lists keep microseconds
        {"Count", Value(int64_t{1} << 40)},
        {"Bytes", Value(Value::Data{0, 1, 2, 255})},
        {"Nested",
         Value(Value::Dictionary{{"List", Value(Value::Array{Value("a"), Value(true)})}})},
    };
    // Unlike the date inside meta, this one goes into a date attribute of its own and has to come
    // back as the identical double, digits below a microsecond included.
    const Date created(381234567.987654321);
    {
        auto store = open();
        auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
        // The quotes and the SQL in this text must come back as plain characters. Pasted into a
        // statement unescaped, the single quote would end the literal early.
        auto n = note(context, "k1", "It's \"quoted\"; DROP TABLE Note; --");
        n->setValue(Value(created), "created");
        n->setValue(Value(2013), "year");
        // The number is 2 to the power 53 plus 1. Passing through a double would turn it into
        // 9007199254740992, and the comparison after reopening would fail.
        n->setValue(Value(int64_t{9007199254740993}), "words");  // beyond a double's precision
        n->setValue(Value(0.1), "score");
        n->setValue(Value(true), "flagged");
        n->setValue(Value(meta), "meta");
        auto a = label(context, "Travel");
        auto b = label(context, "Food");
        // Only the note's side is set. The labels' "notes" side is read after reopening and must
        // list this note, so the inverse has to be kept as well.
        n->setObjects({a, b}, "labels");
        note(context, "k2");  // every attribute left at its default or nil
        Error error;
        ASSERT_TRUE(context->save(&error)) << error.debugDescription();
    }
    auto store = open();
    auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    // Sorting by key fixes the positions used below: k1 is row 0 and k2 is row 1.
    auto rows = context->executeFetchRequest(FetchRequest("Note", nullptr, {{"key", true}}));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    auto n = rows->at(0);
    EXPECT_EQ(n->valueForKey("text"), Value("It's \"quoted\"; DROP TABLE Note; --"));
    EXPECT_EQ(n->valueForKey("created"), Value(created));
    EXPECT_EQ(n->valueForKey("year"), Value(2013));
    EXPECT_EQ(n->valueForKey("words"), Value(int64_t{9007199254740993}));
    EXPECT_EQ(n->valueForKey("score"), Value(0.1));
    EXPECT_EQ(n->valueForKey("flagged"), Value(true));
    EXPECT_EQ(n->valueForKey("meta"), Value(meta));
    // Nothing in this test sets size, so 7 can only be the model's default.
    EXPECT_EQ(n->valueForKey("size"), Value(7));
    std::vector<std::string> names;
    for (const auto& l : n->objectsForKey("labels")) {
        names.push_back(*l->valueForKey("name").string());
        auto back = l->objectsForKey("notes");
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0], n);  // one object per ID in a context
    }
    // The labels are read without a requested order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Food", "Travel"}));
    auto empty = rows->at(1);
    EXPECT_EQ(empty->valueForKey("text"), Value(""));
    EXPECT_EQ(empty->valueForKey("flagged"), Value(false));
    EXPECT_TRUE(empty->valueForKey("created").isNull());
    EXPECT_TRUE(empty->valueForKey("meta").isNull());
    EXPECT_TRUE(empty->objectsForKey("labels").empty());
}

TEST_F(Store, AnUnstorableDictionaryIsSavedAsNilWithoutFailingTheSave) {
    auto store = open();
    auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    // Has to exist before the save, since the message it looks for is logged while saving.
    LogCapture log;
    auto bad = note(context, "bad");
    // The explicit length of 3 keeps the zero byte inside the string. Built from the bare literal,
    // it would end after "a" and be an ordinary storable value.
    bad->setValue(Value(Value::Dictionary{{"Name", Value(std::string("a\0b", 3))}}), "meta");
    auto n = note(context, "far");
    n->setValue(Value(Value::Dictionary{{"When", Value(Date::distantFuture())}}), "meta");
    auto m = note(context, "near");
    m->setValue(Value(Value::Dictionary{{"When", Value(Date(1e8))}}), "meta");
    Error error;
    // One value that can't be encoded must not cost the caller the other objects: the save
    // succeeds, that value becomes nil, and the log is the only trace of the loss.
    ASSERT_TRUE(context->save(&error)) << error.debugDescription();
    EXPECT_TRUE(log.contains("transformable value is saved as nil"));
    auto reader = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    // In key order the rows are bad, far and near, which the indexes below rely on.
    auto rows = reader->executeFetchRequest(FetchRequest("Note", nullptr, {{"key", true}}));
    ASSERT_TRUE(rows && rows->size() == 3);
    EXPECT_TRUE(rows->at(0)->valueForKey("meta").isNull());
    // Dates far from today are stored like any other.
    EXPECT_EQ(rows->at(1)->valueForKey("meta")["When"], Value(Date::distantFuture()));
    EXPECT_EQ(rows->at(2)->valueForKey("meta")["When"], Value(Date(1e8)));
}

// Fetched transformable values are decoded when first read: however a row reaches an object
// (fetch, a parent's objects, a save, a fetch of values), it reads its value, and a save that
// leaves it alone keeps it.
TEST_F(Store, TransformableValuesReadTheSameHoweverTheRowArrives) {
    auto store = open();
    const Value dictionary(Value::Dictionary{{"City", Value("Oslo")}, {"Temp", Value(-3.5)}});
    const Value data(Value::Array{Value(Value::Data{0x62, 0x70, 0x00, 0xff})});
    {
        auto seed = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
        note(seed, "a")->setValue(dictionary, "meta");
        note(seed, "b");
        note(seed, "c")->setValue(data, "meta");
        note(seed, "d")->setValue(dictionary, "meta");
        ASSERT_TRUE(seed->save());
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
        // Replaces the stored bytes of d behind the store's back with two that do not decode.
        // Reading d must then give null and leave the fetch and the other rows intact.
        EXPECT_EQ(sqlite3_exec(db, "UPDATE Note SET meta = x'00ff' WHERE key = 'd'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Two rows read as null for different reasons: b never had a value, and d had its bytes
    // overwritten.
    const std::map<std::string, Value> expected = {
        {"a", dictionary}, {"b", Value()}, {"c", data}, {"d", Value()}};
    // Fetches every note and compares its meta by key, so row order does not matter. A failed
    // ASSERT leaves only this lambda and the test goes on, which is why each message carries the
    // step.
    auto check = [&](const std::shared_ptr<ManagedObjectContext>& context, const char* step) {
        auto rows = context->executeFetchRequest(FetchRequest("Note"));
        ASSERT_TRUE(rows) << step;
        ASSERT_EQ(rows->size(), expected.size()) << step;
        for (const auto& n : *rows) {
            std::string key = *n->valueForKey("key").string();
            EXPECT_EQ(n->valueForKey("meta"), expected.at(key)) << step << " " << key;
        }
    };
    check(ManagedObjectContext::make(ConcurrencyType::Confinement, store), "fetch");

    // A parent whose rows were never read hands them to a child; the child saves other
    // changes through the parent to the file.
    auto parent = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    ASSERT_TRUE(parent->executeFetchRequest(FetchRequest("Note")));
    auto child = ManagedObjectContext::make(ConcurrencyType::Confinement, parent);
    check(child, "child");
    // Sorted by key, so rows[0] is a, whose meta already equals the dictionary assigned next.
    auto rows = *child->executeFetchRequest(FetchRequest("Note", nullptr, {{"key", true}}));
    rows[0]->setValue(dictionary, "meta");
    EXPECT_FALSE(child->hasChanges()) << "the same value is no change";
    // Changing the text of every row makes all four part of the save while meta stays untouched. A
    // save that wrote back an unread meta as nil would lose the values of a and c.
    for (const auto& n : rows) {
        n->setValue(Value("changed"), "text");
    }
    // This save reaches the parent only. The file changes when the parent saves in turn, so the
    // values are checked once after each stage.
    ASSERT_TRUE(child->save());
    check(parent, "parent after the child's save");
    ASSERT_TRUE(parent->save());
    check(ManagedObjectContext::make(ConcurrencyType::Confinement, store), "after both saves");

    // Values fetched alone, with and without changed objects in the context.
    auto reader = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    FetchRequest metas("Note", nullptr, {{"key", true}});
    // With this set, fetchValues returns the one property of each row instead of whole objects, in
    // sort order: a, b, c, d.
    metas.propertyToFetch = "meta";
    const std::vector<Value> column = {dictionary, Value(), data, Value()};
    EXPECT_EQ(*reader->fetchValues(metas), column);
    auto fetched = *reader->executeFetchRequest(FetchRequest("Note", nullptr, {{"key", true}}));
    // An unsaved change to another attribute means the context can no longer answer from the file
    // alone, yet the meta column must come out the same.
    fetched[1]->setValue(Value("again"), "text");
    EXPECT_EQ(*reader->fetchValues(metas), column);

    // A new value replaces the stored one.
    fetched[0]->setValue(Value(Value::Dictionary{{"City", Value("Bergen")}}), "meta");
    // Also writes the text changed on b above, as a save covers all pending changes of the
    // context.
    ASSERT_TRUE(reader->save());
    auto last = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    auto a = *last->executeFetchRequest(
        FetchRequest("Note", Predicate::parse("key == 'a'"), {{"key", true}}));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]->valueForKey("meta")["City"], Value("Bergen"));
}

// Migration is all or nothing. The first attempt fails on purpose after changing rows, and the
// second one starts from the same file and has to find the old values.
TEST_F(Store, OlderVersionMigratesInOneTransaction) {
    {
        auto store = open(1);
        auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
        note(context, "a")->setValue(Value(3), "words");
        note(context, "b")->setValue(Value(5), "words");
        ASSERT_TRUE(context->save());
    }
    // A failing step leaves the file at version 1, readable by the old model.
    StoreOptions failing;
    // The number paired with a step is the version it migrates from, here 1.
    failing.migrationSteps.push_back(
        {1, [](StoreMigration& m, Error* error) {
             // Sets words to 0 in every row before the step reports failure, so that there is
             // something to roll back.
             m.forEachObject(
                 "Note", [](MigrationObject& o) { o.setValue("words", Value(0)); }, error);
             return setError(error, Error("test", 1, "no"));
         }});
    Error error;
    EXPECT_FALSE(PersistentStoreCoordinator::open(notesModel(2), path(), failing, &error));
    // The caller sees the migration error as the outer one, not the "test" error the step
    // returned.
    EXPECT_TRUE(error.is(kCocoaErrorDomain, kMigrationError)) << error.debugDescription();
    {
        auto store = open(1);
        auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
        // The lambda is called on the spot. It lets propertyToFetch be set on the request inside a
        // single expression.
        auto values = context->fetchValues([] {
            FetchRequest r("Note", nullptr, {{"key", true}});
            r.propertyToFetch = "words";
            return r;
        }());
        ASSERT_TRUE(values);
        // Finding 3 and 5 instead of 0 shows that the rows were restored, and opening with the
        // version 1 model shows that the version was too.
        EXPECT_EQ(*values, (std::vector<Value>{Value(3), Value(5)}));
    }
    StoreOptions doubling;
    int calls = 0;
    // The step captures calls by reference, so the count spans every open that uses these options.
    doubling.migrationSteps.push_back(
        {1, [&](StoreMigration& m, Error* error) {
             ++calls;
             EXPECT_EQ(m.sourceVersion(), 1);
             return m.forEachObject(
                 "Note",
                 [](MigrationObject& o) {
                     // Reads the old value and writes twice as much: 3 becomes 6 and 5 becomes 10.
                     // The integer is dereferenced without a check, which holds because both notes
                     // were saved with words set.
                     o.setValue("words", Value(*o.value("words").integer() * 2));
                 },
                 error);
         }});
    {
        auto store = open(2, doubling);
        ASSERT_TRUE(store);
        auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
        auto rows = context->executeFetchRequest(FetchRequest("Note", nullptr, {{"key", true}}));
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 2u);
        EXPECT_EQ(rows->at(0)->valueForKey("words"), Value(6));
        EXPECT_EQ(rows->at(1)->valueForKey("size"), Value(7));  // the new column's default
    }
    // Once migrated, the step does not run again.
    ASSERT_TRUE(open(2, doubling));
    // The second open finds the file at version 2, so a step from version 1 is not due. Run again,
    // it would have turned 6 into 12.
    EXPECT_EQ(calls, 1);
}

TEST_F(Store, RefusesFilesItCannotOwn) {
    // Leaves a version 2 file at path() for the two refusals that follow.
    ASSERT_TRUE(open(2));
    Error error;
    // A newer store than the model.
    EXPECT_FALSE(PersistentStoreCoordinator::open(notesModel(1), path(), {}, &error));
    EXPECT_TRUE(error.is(kCocoaErrorDomain, kPersistentStoreIncompatibleVersionHashError));
    // A store of another model.
    auto other = ManagedObjectModel::Builder("Other", 2).entity("Note").build();
    EXPECT_FALSE(PersistentStoreCoordinator::open(other, path(), {}, &error));
    EXPECT_TRUE(error.is(kCocoaErrorDomain, kPersistentStoreIncompatibleVersionHashError));

    // Some other program's database is left alone.
    std::string foreign = container_.rootPath() + "/foreign.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(PersistentStoreCoordinator::open(notesModel(), foreign, {}, &error));
    // A file that was never a store gets a different code from a store of the wrong model or
    // version, so callers can tell the two apart.
    EXPECT_TRUE(error.is(kCocoaErrorDomain, kPersistentStoreIncompatibleSchemaError));
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    // Starts at a value no count can have, so a query that never ran is not mistaken for a result.
    int tables = -1;
    // SQLite calls the function once per result row, with the columns as text. Returning 0 lets
    // the query go on; anything else would abort it.
    sqlite3_exec(
        db, "SELECT count(*) FROM sqlite_master",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
        },
        &tables, nullptr);
    sqlite3_close(db);
    // Only the table t made above may be there. A higher count would mean that the refused open
    // had already created tables of its own.
    EXPECT_EQ(tables, 1);

    // Not a database at all.
    std::string garbage = container_.writeFile("garbage.sqlite", std::string(4096, 'x'));
    EXPECT_FALSE(PersistentStoreCoordinator::open(notesModel(), garbage, {}, &error));
    // Only the domain is checked, so the exact code for an unreadable file is left open.
    EXPECT_EQ(error.domain, kCocoaErrorDomain);
}

// A store made before the model had its ordered index gets it when opened.
TEST_F(Store, OrderedIndexesAreMadeOnOpen) {
    // The name spells out the entity and then each column with its direction, so a change of
    // columns or order in the model gives a different name.
    const char* name = "pf_ordered_Note_year_desc_key_asc";
    // Returns the statement that created the index, or an empty string when the file has no index
    // of that name. It uses its own connection, so it sees what is in the file and not what the
    // store believes.
    auto indexSQL = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
        std::string sql;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = ?", -1, &stmt, nullptr);
        // SQLITE_STATIC tells SQLite not to copy the text. That holds here because name points to
        // a literal, which outlives the statement.
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            // The text belongs to the statement, so it is copied into sql before finalize releases
            // it.
            sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return sql;
    };
    {
        auto store = open();
        auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
        note(context, "k1", "one");
        ASSERT_TRUE(context->save());
    }
    EXPECT_EQ(indexSQL(), "CREATE INDEX \"" + std::string(name) +
                              "\" ON \"Note\" (\"year\" DESC, \"key\" ASC)");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    // Dropping the index puts the file in the state of a store made before the model asked for it.
    ASSERT_EQ(sqlite3_exec(db, ("DROP INDEX \"" + std::string(name) + "\"").c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Without this check, a drop that did nothing would let the test pass even if opening never
    // made an index.
    ASSERT_TRUE(indexSQL().empty());
    auto store = open();
    EXPECT_FALSE(indexSQL().empty());
    auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    // The note saved earlier is still counted, so adding the index kept the data.
    EXPECT_EQ(context->countForFetchRequest(FetchRequest("Note")), 1u);
}

TEST_F(Store, MetadataIsWrittenWithTheNextSave) {
    {
        auto store = open();
        EXPECT_TRUE(store->metadata().empty());
        Value::Dictionary metadata{{"deltaCursor", Value("AAA")}, {"deltaDate", Value(Date(12.5))}};
        // The new metadata can be read from this store at once, but reaches the file only with a
        // save.
        store->setMetadata(metadata);
        EXPECT_EQ(store->metadata(), metadata);
        // Nothing else changed: the save still writes the metadata.
        auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
        ASSERT_TRUE(context->save());
    }
    auto store = open();
    EXPECT_EQ(store->metadata()["deltaCursor"], Value("AAA"));
    EXPECT_EQ(store->metadata()["deltaDate"], Value(Date(12.5)));
    EXPECT_FALSE(store->storeUUID().empty());
}

TEST_F(Store, ASecondInsertOfAUniqueKeyUpdatesTheStoredObject) {
    auto store = open();
    auto first = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    auto a = note(first, "same", "first");
    a->addObject(label(first, "Old"), "labels");
    ASSERT_TRUE(first->save());

    // Another context that never saw the row inserts the same key.
    auto second = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    auto b = note(second, "same", "second");
    b->addObject(label(second, "New"), "labels");
    Error error;
    ASSERT_TRUE(second->save(&error)) << error.debugDescription();
    // After the save the inserted object takes on the ID of the row already stored, so both
    // contexts refer to one object.
    EXPECT_EQ(b->objectID(), a->objectID());

    auto reader = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    auto rows = reader->executeFetchRequest(FetchRequest("Note"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->at(0)->valueForKey("text"), Value("second"));
    EXPECT_EQ(rows->at(0)->objectID(), a->objectID());
    // The insert's relationships replace the stored object's.
    auto labels = rows->at(0)->objectsForKey("labels");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->valueForKey("name"), Value("New"));
    // Replacing the relationship only unlinks the label "Old" and does not delete it, which leaves
    // two labels.
    EXPECT_EQ(*reader->countForFetchRequest(FetchRequest("Label")), 2u);

    // Twice within one save, and into the object the saving context already holds.
    auto third = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    // Loads the stored object into this context before the two inserts, so that the save has to
    // bring an object already in memory up to date.
    auto held = third->existingObjectWithID(a->objectID());
    ASSERT_TRUE(held);
    auto c = note(third, "same", "third");
    auto d = note(third, "same", "fourth");
    ASSERT_TRUE(third->save(&error)) << error.debugDescription();
    EXPECT_EQ(c->objectID(), a->objectID());
    EXPECT_EQ(d->objectID(), a->objectID());
    // The inserts are applied in the order they were made, so "fourth" wins over "third". Nobody
    // set held directly: the save updated it.
    EXPECT_EQ(held->valueForKey("text"), Value("fourth"));
    EXPECT_EQ(*third->countForFetchRequest(FetchRequest("Note")), 1u);
    EXPECT_EQ(keys(third), std::vector<std::string>{"same"});
}

// Unlike an insert, which merges into the stored object, moving an existing object onto a key that
// another one holds is an error.
TEST_F(Store, ChangingAUniqueKeyOntoAnotherObjectFails) {
    auto store = open();
    auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    note(context, "a");
    auto b = note(context, "b");
    ASSERT_TRUE(context->save());
    b->setValue(Value("a"), "key");
    Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_TRUE(error.is(kCocoaErrorDomain, kManagedObjectConstraintMergeError))
        << error.debugDescription();
    EXPECT_TRUE(context->hasChanges());  // kept for the caller to fix
    // A free key resolves the conflict, and the same context can save again without being rebuilt.
    b->setValue(Value("c"), "key");
    EXPECT_TRUE(context->save());
}

}  // namespace
}  // namespace pftest

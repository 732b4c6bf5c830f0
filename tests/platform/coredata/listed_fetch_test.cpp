// ID fetches under a long list of keys, sorted by the model's ordered index, give what the file
// holds at that moment: after the store's own saves and after other connections' commits.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/platform/coredata/TestModel.h"

namespace pftest {
namespace {

using ListedFetch = StoreFixture;

using Rows = std::vector<std::pair<std::string, Value>>;  // key, year

// Pads to three digits so that text order equals number order: 7 gives "k007" and 110 gives
// "k110". i must lie in 0 to 999; with four digits the unsigned subtraction would wrap around.
std::string keyOf(int i) {
    std::string n = std::to_string(i);
    return "k" + std::string(3 - n.size(), '0') + n;
}

// A list long enough to be matched against the ordered index: every fifth key of k000..k119,
// keys that were never stored, and one key twice.
Value::Array longList() {
    Value::Array keys;
    // Gives 24 keys, k000 to k115. Twenty of them are stored at the start; k110 and k115 are added
    // by later steps. With the 60 absent keys and the repeated one the list has 85 entries.
    for (int i = 0; i < 120; i += 5) {
        keys.push_back(Value(keyOf(i)));
    }
    for (int i = 0; i < 60; ++i) {
        keys.push_back(Value("absent " + std::to_string(i)));
    }
    // Already added by the first loop. A note listed twice must still be returned once.
    keys.push_back(Value("k005"));
    return keys;
}

// What the store answers, from a fresh context on it.
Rows listed(const std::shared_ptr<PersistentStoreCoordinator>& store, size_t limit = 0) {
    // A new context for each call has no registered objects or pending changes of its own that
    // could color the answer.
    auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
    FetchRequest request("Note", Predicate::parse("key IN %@", {Value(longList())}),
                         {{"year", false}, {"key", true}});
    // Sets the order of the values in each row: values[0] is the key, values[1] the year.
    request.propertiesToFetch = {"key", "year"};
    request.fetchLimit = limit;
    Rows out;
    auto rows = context->fetchObjectIDs(request);
    EXPECT_TRUE(rows);
    for (const auto& row : rows.value_or(std::vector<ObjectIDRow>{})) {
        // The ID leads to the same row as the values.
        EXPECT_EQ(context->objectWithID(row.objectID)->valueForKey("key"), row.values[0]);
        out.emplace_back(*row.values[0].string(), row.values[1]);
    }
    return out;
}

// What the file holds, asked of SQLite on a connection of its own.
Rows expected(const std::string& path, size_t limit = 0) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string in;
    // The keys are quoted but not escaped, so longList() must not contain a key with a single
    // quote.
    for (const Value& key : longList()) {
        in += std::string(in.empty() ? "" : ", ") + "'" + *key.string() + "'";
    }
    // The same order as in listed(). SQLite ranks NULL below other values, so notes without a year
    // come last under DESC. A limit of 0 means no LIMIT clause.
    std::string sql = "SELECT key, year FROM Note WHERE key IN (" + in +
                      ") ORDER BY year DESC, key ASC" +
                      (limit ? " LIMIT " + std::to_string(limit) : "");
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    Rows out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // The type is checked first because SQLite reads a NULL column as the integer 0, which
        // would hide the difference between no year and year 0.
        Value year = sqlite3_column_type(stmt, 1) == SQLITE_NULL
                         ? Value()
                         : Value(static_cast<int64_t>(sqlite3_column_int64(stmt, 1)));
        // The text is copied into a string here, since SQLite's pointer is valid only until the
        // next step.
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), year);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// Changes the file behind the store's back, on a separate connection that is closed again before
// the store is asked.
void runSQL(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

// The key must exist in the context's store: front() on an empty result is undefined.
std::shared_ptr<ManagedObject> noteWithKey(const std::shared_ptr<ManagedObjectContext>& context,
                                           const std::string& key) {
    return context
        ->executeFetchRequest(FetchRequest("Note", Predicate::parse("key == %@", {Value(key)})))
        ->front();
}

TEST_F(ListedFetch, FollowsEveryChangeOfTheFile) {
    auto store = open();
    {
        auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
        for (int i = 0; i < 100; ++i) {
            auto n = note(context, keyOf(i));
            // Many notes share a year; every seventh has none.
            if (i % 7) {
                n->setValue(Value(2000 + i % 4), "year");
            }
        }
        ASSERT_TRUE(context->save());
    }
    // 100 notes with every fifth key listed make 20 rows. Among them k000, k035 and k070 have no
    // year, as their numbers are divisible by 7.
    ASSERT_EQ(listed(store).size(), 20u);
    ASSERT_EQ(listed(store), expected(path()));

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    auto saving =
        [&](const std::function<void(const std::shared_ptr<ManagedObjectContext>&)>& edit) {
            // The edit runs when the step is called, not while the table is built. It is copied
            // into the closure because the parameter is gone by then, whereas store is a local of
            // the test and can be held by reference.
            return [&, edit] {
                auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, store);
                edit(context);
                ASSERT_TRUE(context->save());
            };
        };
    // Null until the step that opens it, then kept open so that the later step is read through
    // both stores.
    std::shared_ptr<PersistentStoreCoordinator> other;
    // The steps add up: each one works on the file as the previous ones left it.
    const Step steps[] = {
        {"own insert of a listed key",
         saving([](const auto& c) { note(c, "k110")->setValue(Value(2001), "year"); })},
        {"own insert of an unlisted key",
         saving([](const auto& c) { note(c, "k111")->setValue(Value(2003), "year"); })},
        {"own change of a sort key",
         saving([](const auto& c) { noteWithKey(c, "k010")->setValue(Value(1990), "year"); })},
        {"own change to nil",
         saving([](const auto& c) { noteWithKey(c, "k015")->setValue(Value(), "year"); })},
        {"own delete", saving([](const auto& c) { c->deleteObject(noteWithKey(c, "k020")); })},
        {"another connection's update",
         [&] { runSQL(path(), "UPDATE Note SET year = 2050 WHERE key = 'k025'"); }},
        {"another connection's delete",
         [&] { runSQL(path(), "DELETE FROM Note WHERE key = 'k030'"); }},
        {"another store's save",
         [&] {
             other = open();
             auto context = ManagedObjectContext::make(ConcurrencyType::Confinement, other);
             note(context, "k115")->setValue(Value(2002), "year");
             // k035 had no year and so sorted last. With 2060 it moves to the front, ahead of k025
             // with 2050, so the limited fetch has to notice it too.
             noteWithKey(context, "k035")->setValue(Value(2060), "year");
             ASSERT_TRUE(context->save());
         }},
        {"a save that changes nothing listed",
         saving([](const auto& c) { noteWithKey(c, "k001")->setValue(Value(1800), "year"); })},
    };
    for (const Step& step : steps) {
        step.change();
        Rows want = expected(path());
        EXPECT_EQ(listed(store), want) << step.what;
        // The limit must take the first three rows after sorting, not any three that match.
        EXPECT_EQ(listed(store, 3), expected(path(), 3)) << step.what;
        if (other) {
            EXPECT_EQ(listed(other), want) << step.what << ", read by the other store";
        }
    }
}

}  // namespace
}  // namespace pftest

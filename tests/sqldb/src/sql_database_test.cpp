/*
 * Exercises the SQLite connection wrapper and the statements and result sets it hands out. Most
 * tests share a fixture that opens a database file with one table t; they write with
 * executeUpdate(), read through a result set or one of the ForQuery shortcuts, and then look at
 * the error state, the log or the row count. The later tests cover lifetime: cached statements,
 * result sets that outlive their connection, and what a close has to finalize. Waiting on a lock
 * runs on a manual clock, so its timing can be checked exactly.
 */
#include "sqldb/src/SQLDatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSleep.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "tests/support/PrivateFiles.h"
#include "tests/support/TempContainer.h"

namespace {

class SQLDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = container.rootPath() + "/test.db";
        db = SQLDatabase::databaseWithPath(path);
        ASSERT_TRUE(db->open());
        // The columns have no declared type, so SQLite stores a value in the form it was bound in.
        // The typeof() checks further down depend on that.
        ASSERT_TRUE(db->executeUpdate("CREATE TABLE t (a, b, c)"));
    }

    vltest::TempContainer container;
    std::string path;
    std::shared_ptr<SQLDatabase> db;
};

// A second open() on an open connection succeeds, and without a path the database lives in memory.
TEST_F(SQLDatabaseTest, OpenTwiceAnswersYesAndInMemoryWorks) {
    EXPECT_TRUE(db->open());
    SQLDatabase memory(std::nullopt);
    ASSERT_TRUE(memory.open());
    EXPECT_EQ(memory.intForQuery("SELECT 40 + ?", 2), 42);
    EXPECT_TRUE(memory.goodConnection());
    EXPECT_TRUE(memory.close());
    EXPECT_FALSE(memory.goodConnection());
    EXPECT_TRUE(memory.close());  // closing a closed connection is fine
}

// 14 is the number of SQLITE_CANTOPEN. After the failed open the error can still be read, and
// later calls fail with a log line: false from an update, null from a query.
TEST_F(SQLDatabaseTest, OpenFailureIsReportedWithSQLitesError) {
    pf::LogCapture log;
    SQLDatabase bad(container.rootPath() + "/missing/folder/x.db");
    EXPECT_FALSE(bad.open());
    EXPECT_TRUE(log.contains("error opening!: 14"));
    EXPECT_EQ(bad.lastErrorCode(), SQLITE_CANTOPEN);
    EXPECT_EQ(bad.lastError().domain, kSQLDatabaseErrorDomain);
    EXPECT_FALSE(bad.executeUpdate("CREATE TABLE x (a)"));
    EXPECT_EQ(bad.executeQuery("SELECT 1"), nullptr);
    EXPECT_TRUE(log.contains("is not open."));
}

// The database and the files SQLite keeps beside it are the user's alone whatever the umask,
// and a database an older version left open to others is closed to them when it opens.
TEST(SQLDatabaseFiles, ArePrivateWhateverTheUmask) {
    vltest::TempContainer container;
    // A umask of 0 takes no permission bits away, so the 0600 found below must come from the code
    // that creates the files and not from the environment.
    vltest::ScopedUmask everyone(0);
    const std::string fresh = container.rootPath() + "/fresh.db";
    SQLDatabase db(fresh);
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.executeQuery("PRAGMA journal_mode = WAL")->next());
    ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (a)"));
    ASSERT_TRUE(db.executeUpdate("INSERT INTO t VALUES (1)"));
    // Checked while the connection is open, because SQLite removes the -wal and -shm files when
    // the last connection closes.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ASSERT_TRUE(pf::FileManager::fileExists(fresh + suffix)) << suffix;
        EXPECT_EQ(vltest::modeOf(fresh + suffix), 0600u) << suffix;
    }
    ASSERT_TRUE(db.close());

    const std::string older = container.rootPath() + "/older.db";
    {
        // The inner scope ends this connection before the mode is changed, so the check below sees
        // what a fresh open does.
        SQLDatabase made(older);
        ASSERT_TRUE(made.open());
        ASSERT_TRUE(made.executeUpdate("CREATE TABLE t (a)"));
    }
    ASSERT_EQ(::chmod(older.c_str(), 0644), 0);
    SQLDatabase reopened(older);
    ASSERT_TRUE(reopened.open());
    EXPECT_EQ(vltest::modeOf(older), 0600u);
    // The count shows that narrowing the mode left the table readable.
    EXPECT_EQ(reopened.intForQuery("SELECT count(*) FROM t"), 0);
}

// sqliteType is what typeof() reports for the stored value. The expected value is separate because
// reading back can change the type: true comes back as the integer 1.
struct BindCase {
    const char* name;
    SQLValue value;
    const char* sqliteType;
    SQLValue expected;
};

TEST_F(SQLDatabaseTest, ValuesBindByTypeAndReadBack) {
    // A quarter of a second has an exact binary form, so the date can be compared for equality
    // after its trip through a real column.
    const pf::Date date = pf::Date::fromUnixTime(1362477600.25);
    const BindCase cases[] = {
        {"null", SQLValue(), "null", SQLValue()},
        {"nullptr", nullptr, "null", SQLValue()},
        {"null C string", static_cast<const char*>(nullptr), "null", SQLValue()},
        {"empty optional", std::optional<int>(), "null", SQLValue()},
        {"bool", true, "integer", SQLValue(1)},
        {"int", -7, "integer", SQLValue(-7)},
        {"int64 max", std::numeric_limits<std::int64_t>::max(), "integer",
         SQLValue(std::numeric_limits<std::int64_t>::max())},
        {"unsigned wraps", std::numeric_limits<std::uint64_t>::max(), "integer", SQLValue(-1)},
        {"double", 2.5, "real", SQLValue(2.5)},
        {"float", 0.5f, "real", SQLValue(0.5)},
        {"text", "h\xC3\xA9llo", "text", SQLValue("h\xC3\xA9llo")},
        {"text with NUL", std::string("a\0b", 3), "text", SQLValue(std::string("a\0b", 3))},
        {"blob", SQLValue::Blob{0, 1, 255}, "blob", SQLValue(SQLValue::Blob{0, 1, 255})},
        {"empty blob", SQLValue::Blob{}, "blob", SQLValue(SQLValue::Blob{})},
        {"date", date, "real", SQLValue(1362477600.25)},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves a single row per case, so the second next() must find the end.
        ASSERT_TRUE(db->executeUpdate("DELETE FROM t"));
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (?)", c.value));
        auto rs = db->executeQuery("SELECT a, typeof(a) FROM t");
        ASSERT_NE(rs, nullptr);
        ASSERT_TRUE(rs->next());
        EXPECT_EQ(rs->stringForColumnIndex(1), c.sqliteType);
        EXPECT_EQ(rs->objectForColumnIndex(0), c.expected);
        // Reaching the end closes the set by itself; the next case can then clear the table with
        // no reader left open.
        EXPECT_FALSE(rs->next());
        EXPECT_TRUE(rs->isClosed());
    }
    // The column holds just a real number; dateForColumnIndex() is what turns the seconds back
    // into a date.
    auto rs = db->executeQuery("SELECT ?", date);
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->dateForColumnIndex(0), date);
}

// Column names are matched without regard to case, so "number" finds the alias Number. For a null
// column the string, date and data getters give an empty optional, but intForColumn() gives 0, so
// only columnIsNull() tells null from a stored zero.
TEST_F(SQLDatabaseTest, TypedGettersByIndexAndName) {
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t VALUES (?, ?, ?)", 12, "x", SQLValue()));
    auto rs = db->executeQuery("SELECT a AS Number, b AS Word, c AS Missing FROM t");
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->columnCount(), 3);
    EXPECT_EQ(rs->columnIndexForName("number"), 0);
    EXPECT_EQ(rs->columnIndexForName("WORD"), 1);
    EXPECT_EQ(rs->intForColumn("Number"), 12);
    EXPECT_EQ(rs->longForColumn("Number"), 12);
    EXPECT_EQ(rs->longLongIntForColumn("Number"), 12);
    EXPECT_EQ(rs->unsignedLongLongIntForColumn("Number"), 12u);
    EXPECT_TRUE(rs->boolForColumn("Number"));
    EXPECT_DOUBLE_EQ(rs->doubleForColumn("Number"), 12.0);
    EXPECT_EQ(rs->stringForColumn("Word"), "x");
    EXPECT_STREQ(rs->UTF8StringForColumnIndex(1), "x");
    EXPECT_TRUE(rs->columnIsNull("Missing"));
    EXPECT_EQ(rs->stringForColumn("Missing"), std::nullopt);
    EXPECT_EQ(rs->dateForColumn("Missing"), std::nullopt);
    EXPECT_EQ(rs->dataForColumn("Missing"), std::nullopt);
    EXPECT_EQ(rs->intForColumn("Missing"), 0);
    EXPECT_EQ(rs->columnNameForIndex(1), "Word");
    auto row = rs->resultDictionary();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->at("Number"), SQLValue(12));
    EXPECT_TRUE(row->at("Missing").isNull());

    pf::LogCapture log;
    // An unknown name gives -1 and a log line, and a getter by that name gives an empty optional.
    // Index 7 is past the three columns and is answered the same way, without touching the row.
    EXPECT_EQ(rs->columnIndexForName("absent"), -1);
    EXPECT_EQ(rs->stringForColumn("absent"), std::nullopt);
    EXPECT_TRUE(log.contains("Warning: I could not find the column named 'absent'."));
    EXPECT_EQ(rs->stringForColumnIndex(7), std::nullopt);
    rs->close();
}

TEST_F(SQLDatabaseTest, ArgumentsAsArrayAndParameterDictionary) {
    ASSERT_TRUE(
        db->executeUpdate("INSERT INTO t VALUES (?, ?, ?)", SQLDatabase::Arguments{1, "one", 1.5}));
    // Dictionary keys leave out the colon: the key a fills the parameter :a.
    ASSERT_TRUE(
        db->executeUpdate("INSERT INTO t VALUES (:a, :b, :c)",
                          SQLDatabase::ParameterDictionary{{"a", 2}, {"b", "two"}, {"c", 2.5}}));
    auto rs = db->executeQuery("SELECT b FROM t WHERE a = :a",
                               SQLDatabase::ParameterDictionary{{"a", 2}});
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), "two");
    rs->close();
    EXPECT_EQ(db->intForQuery("SELECT count(*) FROM t"), 2);
    // No row matches 99, which gives an empty optional; the sum further down is 1 + 2 = 3 over the
    // two rows.
    EXPECT_EQ(db->stringForQuery("SELECT b FROM t WHERE a = ?", 99), std::nullopt);
    EXPECT_DOUBLE_EQ(db->doubleForQuery("SELECT c FROM t WHERE a = ?", 1), 1.5);
    EXPECT_TRUE(db->boolForQuery("SELECT a FROM t WHERE a = ?", 1));
    EXPECT_EQ(db->longForQuery("SELECT sum(a) FROM t"), 3);
}

// Too few and too many values both fail before the statement runs, so the table stays empty. A
// query with a missing value gives null; the gap is not filled with a NULL.
TEST_F(SQLDatabaseTest, WrongBindCountFailsWithoutRunning) {
    pf::LogCapture log;
    EXPECT_FALSE(db->executeUpdate("INSERT INTO t VALUES (?, ?, ?)", 1, 2));
    EXPECT_TRUE(log.contains("the bind count is not correct"));
    EXPECT_FALSE(db->executeUpdate("INSERT INTO t VALUES (?, ?, ?)", 1, 2, 3, 4));
    EXPECT_EQ(db->executeQuery("SELECT * FROM t WHERE a = ?"), nullptr);
    log.clear();
    // The entry x has no parameter of that name, so the call fails although a would bind.
    EXPECT_FALSE(db->executeUpdate("INSERT INTO t VALUES (:a, :b, :c)",
                                   SQLDatabase::ParameterDictionary{{"a", 1}, {"x", 2}}));
    EXPECT_TRUE(log.contains("Could not find index for x"));
    EXPECT_EQ(db->intForQuery("SELECT count(*) FROM t"), 0);
}

// update() fills the caller's error, and lastError() holds an equal one. The domain tells that the
// code is SQLite's own number.
TEST_F(SQLDatabaseTest, ErrorsDescribeTheCause) {
    pf::Error error;
    EXPECT_FALSE(db->update("INSERT INTO nowhere VALUES (?)", &error, 1));
    EXPECT_EQ(error.domain, kSQLDatabaseErrorDomain);
    EXPECT_EQ(error.code, SQLITE_ERROR);
    EXPECT_NE(error.localizedDescription.find("no such table"), std::string::npos);
    EXPECT_TRUE(db->hadError());
    EXPECT_EQ(db->lastError(), error);

    EXPECT_EQ(db->executeQuery("SELEC nonsense"), nullptr);
    EXPECT_EQ(db->lastErrorCode(), SQLITE_ERROR);

    // With the unique index in place the second row with a = 1 is refused, and the code is the
    // plain SQLITE_CONSTRAINT.
    ASSERT_TRUE(db->executeUpdate("CREATE UNIQUE INDEX ta ON t(a)"));
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (1)"));
    EXPECT_FALSE(db->update("INSERT INTO t (a) VALUES (1)", &error));
    EXPECT_EQ(error.code, SQLITE_CONSTRAINT);

    // A step that finds a row leaves SQLITE_ROW as the last code, so hadError() can't simply test
    // for a value other than zero. Reaching the end is no error either.
    auto rs = db->executeQuery("SELECT 1");
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(db->lastErrorCode(), SQLITE_ROW);
    EXPECT_FALSE(db->hadError());  // 100 "row" is no error
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(db->hadError());
}

// The first row is rolled back, so the count is 0; the second is committed, so it is 1. A commit
// with no transaction open answers false.
TEST_F(SQLDatabaseTest, TransactionsCommitAndRollBack) {
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_TRUE(db->inTransaction());
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (1)"));
    ASSERT_TRUE(db->rollback());
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(db->intForQuery("SELECT count(*) FROM t"), 0);

    ASSERT_TRUE(db->beginDeferredTransaction());
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (1)"));
    EXPECT_FALSE(db->beginTransaction());  // no nesting
    // The refused inner begin must leave the outer transaction as it was, or this commit would
    // fail and the row would be lost.
    ASSERT_TRUE(db->commit());
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(db->intForQuery("SELECT count(*) FROM t"), 1);
    EXPECT_FALSE(db->commit());
    EXPECT_GT(db->lastInsertRowId(), 0);
}

// A savepoint name can't be bound as a parameter, so it becomes part of the SQL text and must be
// quoted there. Left bare, the name with the semicolon would end the statement and drop table t,
// which tableExists() checks at the end.
TEST_F(SQLDatabaseTest, SavePointNamesAreQuotedIdentifiers) {
    const std::string names[] = {"plain", "it's", "a\"b", "x; DROP TABLE t; --", ""};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        pf::Error error;
        ASSERT_TRUE(db->startSavePoint(name, &error)) << error.localizedDescription;
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (?)", name));
        // Rolling back undoes the insert but leaves the savepoint open; the release after it is
        // what ends it, and with it the transaction it began.
        ASSERT_TRUE(db->rollbackToSavePoint(name, &error)) << error.localizedDescription;
        ASSERT_TRUE(db->releaseSavePoint(name, &error)) << error.localizedDescription;
    }
    EXPECT_TRUE(db->tableExists("t"));
    EXPECT_EQ(db->intForQuery("SELECT count(*) FROM t"), 0);

    pf::Error error;
    EXPECT_FALSE(db->releaseSavePoint("never started", &error));
    EXPECT_EQ(error.code, SQLITE_ERROR);
}

// An answer that tests false means no error, for the kept row as for the rolled back one. Row 1
// stays and row 2 goes, so the count is 1.
TEST_F(SQLDatabaseTest, InSavePointKeepsOrRollsBackAndLeavesNoTransactionOpen) {
    auto kept = db->inSavePoint(
        [&](bool&) { ASSERT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (1)")); });
    EXPECT_FALSE(kept);
    auto rolledBack = db->inSavePoint([&](bool& rollback) {
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (2)"));
        rollback = true;
    });
    EXPECT_FALSE(rolledBack);
    EXPECT_EQ(db->intForQuery("SELECT count(*) FROM t"), 1);
    // Nonzero means no transaction is open. A savepoint started outside a transaction begins one,
    // so a forgotten release after the rollback would show here as 0.
    EXPECT_TRUE(sqlite3_get_autocommit(db->sqliteHandle()));
}

// Table and column names match whatever their case. The odd names would change the condition if
// they were pasted into the query text; bound as values they are just names that nothing has.
TEST_F(SQLDatabaseTest, SchemaShortcutsBindNames) {
    EXPECT_TRUE(db->tableExists("T"));
    EXPECT_FALSE(db->tableExists("t' OR 1=1 --"));
    EXPECT_TRUE(db->columnExists("B", "t"));
    EXPECT_FALSE(db->columnExists("z", "t"));
    EXPECT_FALSE(db->columnExists("a", "t') --"));
    auto schema = db->getSchema();
    ASSERT_TRUE(schema && schema->next());
    EXPECT_EQ(schema->stringForColumn("name"), "t");
    schema->close();
    pf::Error error;
    EXPECT_TRUE(db->validateSQL("SELECT a FROM t", &error));
    EXPECT_FALSE(db->validateSQL("SELECT z FROM t", &error));
    // validateSQL() reports under the Cocoa domain, unlike the other calls, but the code is still
    // SQLite's. Callers that compare domains have to know this.
    EXPECT_EQ(error.domain, pf::kCocoaErrorDomain);
    EXPECT_EQ(error.code, SQLITE_ERROR);
}

// The same SQL text run three times leaves one cached statement. A cached statement has a single
// cursor, so a set that is still stepping must not share it with another.
TEST_F(SQLDatabaseTest, CachedStatementsAreReusedButNeverShared) {
    db->setShouldCacheStatements(true);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (?)", i));
    }
    EXPECT_EQ(db->cachedStatementCount(), 1u);
    const char* query = "SELECT a FROM t ORDER BY a";
    auto first = db->executeQuery(query);
    ASSERT_TRUE(first->next());
    // While the first set steps through the cached statement, a second set needs its own.
    auto second = db->executeQuery(query);
    ASSERT_NE(first->statement(), second->statement());
    int secondCount = 0;
    while (second->next()) {
        ++secondCount;
    }
    // Reading the second set through to its end must not move the first, which still stands on 0
    // and goes on to 1.
    EXPECT_EQ(secondCount, 3);
    EXPECT_EQ(first->intForColumnIndex(0), 0);
    ASSERT_TRUE(first->next());
    EXPECT_EQ(first->intForColumnIndex(0), 1);
    auto statement = first->statement();
    first->close();
    auto third = db->executeQuery(query);
    EXPECT_EQ(third->statement(), statement);
    // The first and third sets used this statement; the second had its own, so the count is 2.
    EXPECT_EQ(statement->useCount(), 2);
    third->close();
    db->setShouldCacheStatements(false);
    // Switching the cache off also empties it.
    EXPECT_EQ(db->cachedStatementCount(), 0u);
}

// Two sets are in the middle of stepping when the connection closes. SQLite refuses to close while
// statements are open, so close() must finalize both the cached and the uncached one first, and
// then cut the sets loose from the connection.
TEST_F(SQLDatabaseTest, ClosingFinalizesEveryStatementOnceAndDetachesResultSets) {
    db->setShouldCacheStatements(true);
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (1), (2)"));
    auto cachedSet = db->executeQuery("SELECT a FROM t");
    ASSERT_TRUE(cachedSet->next());
    auto secondSet = db->executeQuery("SELECT a FROM t");  // uncached twin
    ASSERT_TRUE(secondSet->next());
    // A further owner of the statement object: its inner handle must become null on close even
    // while someone else still holds the object.
    std::shared_ptr<SQLStatement> held = secondSet->statement();
    EXPECT_EQ(db->openResultSetCount(), 2u);

    EXPECT_TRUE(db->close());
    EXPECT_EQ(db->openResultSetCount(), 0u);
    EXPECT_TRUE(cachedSet->isClosed());
    // With the parent pointer cleared, a set that outlives the connection can't reach back into
    // it; next() just answers false.
    EXPECT_EQ(cachedSet->parentDB(), nullptr);
    EXPECT_FALSE(secondSet->next());
    EXPECT_EQ(held->statement(), nullptr);
    db.reset();
    // The sets and the statement outlive the connection; letting them go finalizes nothing
    // again (the sanitizer would see a second finalize).
    cachedSet.reset();
    secondSet.reset();
    held.reset();
}

TEST_F(SQLDatabaseTest, ClosingFinalizesStatementsItNeverHandedOut) {
    sqlite3_stmt* leaked = nullptr;
    // Prepared straight on the SQLite handle, so the wrapper has no record of it. It would still
    // keep the connection from closing; close() has to find it, log it and finalize it, and the
    // pointer is dead from then on.
    ASSERT_EQ(sqlite3_prepare_v2(db->sqliteHandle(), "SELECT 1", -1, &leaked, nullptr), SQLITE_OK);
    pf::LogCapture log;
    EXPECT_TRUE(db->close());
    EXPECT_TRUE(log.contains("Closing leaked statement"));
    EXPECT_EQ(db->sqliteHandle(), nullptr);
}

// The SQL function runs while the outer query is in the middle of a step, so calls on the same
// connection from inside it are refused at once: null for the query, false for the update, 0 for
// changes(). The outer query still finishes with 7, and the one row at the end shows that the
// inner insert did nothing.
TEST_F(SQLDatabaseTest, UseDuringAStepFailsAsInUse) {
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (1)"));
    bool innerQueryFailed = false;
    db->makeFunctionNamed("reenter", 1, [&](sqlite3_context* context, int, sqlite3_value**) {
        innerQueryFailed = db->executeQuery("SELECT 1") == nullptr &&
                           !db->executeUpdate("INSERT INTO t (a) VALUES (2)");
        EXPECT_EQ(db->changes(), 0);
        sqlite3_result_int(context, 7);
    });
    pf::LogCapture log;
    EXPECT_EQ(db->intForQuery("SELECT reenter(a) FROM t"), 7);
    EXPECT_TRUE(innerQueryFailed);
    EXPECT_TRUE(log.contains("is currently in use."));
    EXPECT_EQ(db->intForQuery("SELECT count(*) FROM t"), 1);
}

TEST_F(SQLDatabaseTest, BusyRetryGivesUpAfterTheTimeout) {
    auto other = SQLDatabase::databaseWithPath(path);
    ASSERT_TRUE(other->open());
    ASSERT_TRUE(other->beginTransaction());  // exclusive lock held by the other connection

    // Each wait moves the clock by its own length, so the give-up point is exact.
    pf::ScopedManualClock clock;
    std::vector<double> sleeps;
    pf::setSleepObserver(clock.clock(), [&](double seconds) {
        sleeps.push_back(seconds);
        clock->advance(seconds);
    });
    // The waits add up to 2.54 ms after seven, to 48.54 ms with 23 more of 2 ms, still short of
    // 50, and to 50.54 ms with the 24th. So 31 waits are expected. The eighth would be 2.56 ms by
    // doubling, which the ceiling cuts to 2 ms.
    db->setBusyRetryTimeout(0.05);
    pf::LogCapture log;
    pf::Error error;
    EXPECT_FALSE(db->update("INSERT INTO t (a) VALUES (1)", &error));
    EXPECT_EQ(error.code, SQLITE_BUSY);
    // 20 µs doubling to a 2 ms ceiling: 2.54 ms in the first seven, then 24 of 2 ms reach 50 ms.
    std::vector<double> expected = {20e-6, 40e-6, 80e-6, 160e-6, 320e-6, 640e-6, 1280e-6};
    expected.resize(expected.size() + 24, 2e-3);
    ASSERT_EQ(sleeps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(sleeps[i], expected[i], 1e-9) << i;
    }
    EXPECT_TRUE(log.contains("Database busy"));
    // Comes after the waits were compared, since this call waits too and adds to the list. A begin
    // that fails must not leave the connection marked as being in a transaction.
    EXPECT_FALSE(db->beginTransaction());
    EXPECT_FALSE(db->inTransaction());

    // Once the other connection lets go of its lock, the same insert goes through, so the earlier
    // timeout left nothing behind.
    ASSERT_TRUE(other->commit());
    EXPECT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (1)"));
}

// A timeout without end would let a lock held elsewhere block a caller forever.
TEST_F(SQLDatabaseTest, BusyTimeoutHasAFiniteDefault) {
    EXPECT_GT(SQLDatabase::defaultBusyRetryTimeout(), 0.0);
    EXPECT_TRUE(std::isfinite(db->busyRetryTimeout()));
    // The default is shared by all connections made later in this process, so it is saved here and
    // put back at the end. A connection takes the default in force when it is made, hence 1.5 for
    // the temporary one.
    double previous = SQLDatabase::defaultBusyRetryTimeout();
    SQLDatabase::setDefaultBusyRetryTimeout(1.5);
    EXPECT_EQ(SQLDatabase(std::nullopt).busyRetryTimeout(), 1.5);
    SQLDatabase::setDefaultBusyRetryTimeout(previous);
}

// Opened on the main thread and used on another. The join comes before the next use, so the two
// threads take turns and don't use the connection at the same time.
TEST_F(SQLDatabaseTest, ConnectionMovesBetweenThreads) {
    std::thread worker([&] { ASSERT_TRUE(db->executeUpdate("INSERT INTO t (a) VALUES (1)")); });
    worker.join();
    EXPECT_EQ(db->intForQuery("SELECT count(*) FROM t"), 1);
    EXPECT_TRUE(SQLDatabase::isSQLiteThreadSafe());
    EXPECT_FALSE(SQLDatabase::sqliteLibVersion().empty());
}

using SQLDatabaseDeathTest = SQLDatabaseTest;

// A statement that gives rows belongs in executeQuery(); passing it to executeUpdate() is treated
// as a programming error and ends the process, with the SQL in the message to show which call it
// was.
TEST_F(SQLDatabaseDeathTest, UpdateThatReturnsARowStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(db->executeUpdate("SELECT 1"),
                 "A executeUpdate is being called with a query string 'SELECT 1'");
}

}  // namespace

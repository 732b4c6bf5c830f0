/*
 * Checks how the pool hands out SQLite connections, takes them back and counts them. A connection
 * is either checked in (idle) or checked out: db() moves it out, pushDatabaseBackInPool() moves it
 * in, and the block calls do both around their block. The fixture's SetUp already uses the pool
 * once, so the tests start with one idle connection, and several of them depend on it.
 */
#include "sqldb/src/SQLDatabasePool.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "tests/support/TempContainer.h"

namespace {

class SQLDatabasePoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A file, so that a second connection of the pool sees the same table t.
        pool = SQLDatabasePool::databasePoolWithPath(container.rootPath() + "/pool.db");
        // The inner ASSERT_TRUE leaves only the lambda; the outer one checks that the pool ran the
        // block at all.
        ASSERT_TRUE(pool->inDatabase(
            [](SQLDatabase& db) { ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (a)")); }));
    }

    vltest::TempContainer container;
    std::shared_ptr<SQLDatabasePool> pool;
};

// Starts at one in, none out. The first db() takes the idle connection and the second opens
// another: two out, none in. Once returned, a is the next to be handed out, and
// releaseAllDatabases() brings the open count to 0 although both are checked out by then.
TEST_F(SQLDatabasePoolTest, ConnectionsAreReusedAndCounted) {
    EXPECT_EQ(pool->countOfCheckedInDatabases(), 1u);
    auto a = pool->db();
    EXPECT_TRUE(a->checkedOut());
    auto b = pool->db();
    EXPECT_NE(a, b);
    EXPECT_EQ(pool->countOfCheckedOutDatabases(), 2u);
    EXPECT_EQ(pool->countOfCheckedInDatabases(), 0u);
    pool->pushDatabaseBackInPool(a);
    pool->pushDatabaseBackInPool(nullptr);  // ignored
    EXPECT_FALSE(a->checkedOut());
    EXPECT_EQ(pool->db(), a);
    EXPECT_EQ(pool->countOfOpenDatabases(), 2u);
    pool->releaseAllDatabases();
    EXPECT_EQ(pool->countOfOpenDatabases(), 0u);
}

// SetUp's connection already fills the limit of one, so the first db() reuses it. With it out,
// db() gives null and inDatabase() answers false without running its block.
TEST_F(SQLDatabasePoolTest, MaximumOfOneHandsOutOneConnection) {
    pool->setMaximumNumberOfDatabasesToCreate(1);
    auto first = pool->db();
    ASSERT_NE(first, nullptr);
    pf::LogCapture log;
    EXPECT_EQ(pool->db(), nullptr);
    EXPECT_TRUE(log.contains("Maximum number of databases (1) has already been reached!"));
    bool ran = false;
    EXPECT_FALSE(pool->inDatabase([&](SQLDatabase&) { ran = true; }));
    EXPECT_FALSE(ran);
    pool->pushDatabaseBackInPool(first);
    EXPECT_EQ(pool->db(), first);
}

TEST_F(SQLDatabasePoolTest, DelegateMayRefuseNewConnections) {
    struct Refuser : SQLDatabasePoolDelegate {
        int asked = 0;
        bool databasePool(SQLDatabasePool&, SQLDatabase&) override {
            ++asked;
            return false;
        }
    } refuser;
    // Drops SetUp's idle connection, since reusing that one would need no new connection for the
    // delegate to refuse.
    pool->releaseAllDatabases();
    pool->setDelegate(&refuser);
    EXPECT_EQ(pool->db(), nullptr);
    EXPECT_EQ(refuser.asked, 1);
    EXPECT_EQ(pool->countOfOpenDatabases(), 0u);
}

// SQLite creates a missing file but not missing folders, so opening fails. The failed connection
// must not stay in the open count.
TEST_F(SQLDatabasePoolTest, UnopenablePathGivesNoConnection) {
    SQLDatabasePool bad(container.rootPath() + "/no/such/dir/x.db");
    pf::LogCapture log;
    EXPECT_EQ(bad.db(), nullptr);
    EXPECT_TRUE(log.contains("Could not open up the database at path"));
    EXPECT_EQ(bad.countOfOpenDatabases(), 0u);
}

// Row 1 is committed, rows 2 and 3 are rolled back, so one row is left. The transaction calls
// answer true even after a requested rollback, while inSavePoint() answers with an error, so false
// there means that nothing failed. One idle connection at the end shows that all the calls shared
// it.
TEST_F(SQLDatabasePoolTest, BlockOperationsGiveTheConnectionBack) {
    EXPECT_TRUE(pool->inTransaction(
        [](SQLDatabase& db, bool&) { db.executeUpdate("INSERT INTO t VALUES (1)"); }));
    EXPECT_TRUE(pool->inDeferredTransaction([](SQLDatabase& db, bool& rollback) {
        db.executeUpdate("INSERT INTO t VALUES (2)");
        rollback = true;
    }));
    EXPECT_FALSE(pool->inSavePoint([](SQLDatabase& db, bool& rollback) {
        db.executeUpdate("INSERT INTO t VALUES (3)");
        rollback = true;
    }));
    int n = 0;
    pool->inDatabase([&](SQLDatabase& db) { n = db.intForQuery("SELECT count(*) FROM t"); });
    EXPECT_EQ(n, 1);
    EXPECT_EQ(pool->countOfCheckedOutDatabases(), 0u);
    EXPECT_EQ(pool->countOfCheckedInDatabases(), 1u);
}

using SQLDatabasePoolDeathTest = SQLDatabasePoolTest;

// A connection pushed twice could later be handed to two callers at once, so the pool ends the
// process. The threadsafe style starts the test binary anew for the child process.
TEST_F(SQLDatabasePoolDeathTest, PushingBackAnIdleConnectionStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto db = pool->db();
    pool->pushDatabaseBackInPool(db);
    EXPECT_DEATH(pool->pushDatabaseBackInPool(db), "Database already in pool");
}

}  // namespace

/*
 * Checks a queue that keeps one SQLite connection and runs blocks on it one at a time, whichever
 * thread they come from. The block is the way to the connection: the tests pass lambdas, then read
 * the result with count(), which goes through the queue too. They cover reopening after a close,
 * blocks skipped when the database can't be opened or locked, commit and rollback, and the rule
 * that a block may not call back into a queue its thread already holds.
 */
#include "sqldb/src/SQLDatabaseQueue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSleep.h"
#include "platform/foundation/Log.h"
#include "tests/support/TempContainer.h"

namespace {

class SQLDatabaseQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = container.rootPath() + "/queue.db";
        queue = SQLDatabaseQueue::databaseQueueWithPath(path);
        ASSERT_NE(queue, nullptr);
        ASSERT_TRUE(queue->inDatabase(
            [](SQLDatabase& db) { ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (a)")); }));
    }

    // Starts at -1, so a block that was skipped can't be mistaken for an empty table, which gives
    // 0.
    int count() {
        int n = -1;
        queue->inDatabase([&](SQLDatabase& db) { n = db.intForQuery("SELECT count(*) FROM t"); });
        return n;
    }

    vltest::TempContainer container;
    std::string path;
    std::shared_ptr<SQLDatabaseQueue> queue;
};

TEST_F(SQLDatabaseQueueTest, UnopenablePathGivesNoQueue) {
    pf::LogCapture log;
    EXPECT_EQ(SQLDatabaseQueue::databaseQueueWithPath(container.rootPath() + "/no/such/dir/x.db"),
              nullptr);
    EXPECT_TRUE(log.contains("Could not create database queue for path"));
}

// The queue keeps its path, so a later block opens the file again and finds the row written before
// the close.
TEST_F(SQLDatabaseQueueTest, InDatabaseAfterCloseReopensTheSameFile) {
    queue->inDatabase([](SQLDatabase& db) { db.executeUpdate("INSERT INTO t VALUES (1)"); });
    queue->close();
    EXPECT_EQ(count(), 1);
    // A block that closes the connection itself does not break the next one.
    queue->inDatabase([](SQLDatabase& db) { db.close(); });
    EXPECT_EQ(count(), 1);
}

TEST_F(SQLDatabaseQueueTest, ReopenFailureSkipsTheBlock) {
    queue->close();
    // A folder where the file was cannot be opened as a database, not even by root.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    pf::LogCapture log;
    bool ran = false;
    EXPECT_FALSE(queue->inDatabase([&](SQLDatabase&) { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(log.contains("SQLDatabaseQueue could not reopen database for path"));
}

// Row 1 stays and 2 is rolled back, giving one; then 3 is rolled back and 4 stays, giving two. A
// true from the transaction calls doesn't mean committed, as the rolled back one shows. For
// inSavePoint() false is the good answer, whether the row was kept or not.
TEST_F(SQLDatabaseQueueTest, TransactionsCommitOrRollBack) {
    EXPECT_TRUE(queue->inTransaction([](SQLDatabase& db, bool&) {
        EXPECT_TRUE(db.inTransaction());
        db.executeUpdate("INSERT INTO t VALUES (1)");
    }));
    EXPECT_TRUE(queue->inDeferredTransaction([](SQLDatabase& db, bool& rollback) {
        db.executeUpdate("INSERT INTO t VALUES (2)");
        rollback = true;
    }));
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(queue->inSavePoint([](SQLDatabase& db, bool& rollback) {
        db.executeUpdate("INSERT INTO t VALUES (3)");
        rollback = true;
    }));
    EXPECT_FALSE(queue->inSavePoint(
        [](SQLDatabase& db, bool&) { db.executeUpdate("INSERT INTO t VALUES (4)"); }));
    EXPECT_EQ(count(), 2);
}

TEST_F(SQLDatabaseQueueTest, TransactionThatCannotBeginDoesNotRunItsBlock) {
    auto other = SQLDatabase::databaseWithPath(path);
    ASSERT_TRUE(other->open());
    // Takes the lock that keeps the queue's connection from beginning its own transaction.
    ASSERT_TRUE(other->beginTransaction());
    pf::ScopedManualClock clock;
    // Moves the manual clock by the length of each wait, so the retry timeout is reached without
    // real waiting.
    pf::setSleepObserver(clock.clock(), [&](double seconds) { clock->advance(seconds); });
    // The timeout belongs to the connection, which the queue keeps between blocks, so it still
    // holds for the transaction below.
    queue->inDatabase([](SQLDatabase& db) { db.setBusyRetryTimeout(0.02); });
    bool ran = false;
    EXPECT_FALSE(queue->inTransaction([&](SQLDatabase&, bool&) { ran = true; }));
    EXPECT_FALSE(ran);
    other->rollback();
}

// The shared pointer outside the block keeps the result set alive after the block returns, which
// is what the warning reports. The insert still counts.
TEST_F(SQLDatabaseQueueTest, OpenResultSetIsWarnedAboutButTheWorkStands) {
    pf::LogCapture log;
    std::shared_ptr<SQLResultSet> leftOpen;
    queue->inDatabase([&](SQLDatabase& db) {
        db.executeUpdate("INSERT INTO t VALUES (1)");
        leftOpen = db.executeQuery("SELECT a FROM t");
    });
    EXPECT_TRUE(log.contains("Warning: there is at least one open result set around"));
    leftOpen.reset();
    EXPECT_EQ(count(), 1);
}

// Four threads with 50 rounds each must leave 200 rows. The plain variables inside and overlapped
// have no lock of their own; they rely on the queue running one block at a time, which is the very
// thing under test.
TEST_F(SQLDatabaseQueueTest, BlocksFromManyThreadsRunOneAtATime) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    int inside = 0;
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                queue->inTransaction([&](SQLDatabase& db, bool&) {
                    // Another block still running would make the counter 2 here; once overlapped
                    // is set it stays set.
                    overlapped = overlapped || ++inside != 1;
                    // The row count is written back as the value, so blocks in sequence store 0 to
                    // 199. Two transactions reading the same count would store a duplicate and
                    // lower the distinct count.
                    int n = db.intForQuery("SELECT count(*) FROM t");
                    db.executeUpdate("INSERT INTO t VALUES (?)", n);
                    --inside;
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(count(), kThreads * kRounds);
    int distinct = 0;
    queue->inDatabase(
        [&](SQLDatabase& db) { distinct = db.intForQuery("SELECT count(DISTINCT a) FROM t"); });
    EXPECT_EQ(distinct, kThreads * kRounds);
}

// The reset drops the fixture's reference in the middle of the block, so the queue must keep
// itself and its connection alive until the block has returned; the insert after the reset checks
// this.
TEST_F(SQLDatabaseQueueTest, BlockMayDropTheLastReferenceToItsQueue) {
    queue->inDatabase([&](SQLDatabase& db) {
        queue.reset();
        EXPECT_TRUE(db.executeUpdate("INSERT INTO t VALUES (1)"));
    });
    EXPECT_EQ(queue, nullptr);
}

using SQLDatabaseQueueDeathTest = SQLDatabaseQueueTest;

// A thread that waits for a queue it holds itself would wait forever, so the queue ends the
// process with a message. A nested block, a close inside a transaction and a detour through
// another queue must all be noticed.
TEST_F(SQLDatabaseQueueDeathTest, ReentrantUseStopsInsteadOfWaitingForever) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(queue->inDatabase([&](SQLDatabase&) { queue->inDatabase([](SQLDatabase&) {}); }),
                 "used again from inside one of its own blocks");
    EXPECT_DEATH(queue->inTransaction([&](SQLDatabase&, bool&) { queue->close(); }),
                 "used again from inside one of its own blocks");
    // Through a second queue the first one is still held by this thread.
    auto second = SQLDatabaseQueue::databaseQueueWithPath(std::nullopt);
    // Here the innermost running block belongs to second, so a check that looked only at the
    // latest queue would miss that the first is held too.
    EXPECT_DEATH(queue->inDatabase([&](SQLDatabase&) {
        second->inDatabase([&](SQLDatabase&) { queue->inDatabase([](SQLDatabase&) {}); });
    }),
                 "used again from inside one of its own blocks");
}

}  // namespace

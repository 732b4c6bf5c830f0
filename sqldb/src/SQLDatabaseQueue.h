// SQLDatabaseQueue: one connection shared between threads. Every block runs with the
// connection while the queue is held, one block at a time, and the caller waits for it.
// A block that uses the same queue again (directly or through another queue) is a
// programming error and stops the process instead of waiting on itself forever.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/Error.h"
#include "sqldb/src/SQLDatabase.h"

class SQLDatabaseQueue : public std::enable_shared_from_this<SQLDatabaseQueue> {
  public:
    // Opens the connection at once; nullptr (logged) when it cannot be opened.
    static std::shared_ptr<SQLDatabaseQueue> databaseQueueWithPath(std::optional<std::string> path);
    ~SQLDatabaseQueue();
    SQLDatabaseQueue(const SQLDatabaseQueue&) = delete;
    SQLDatabaseQueue& operator=(const SQLDatabaseQueue&) = delete;

    const std::optional<std::string>& path() const { return path_; }

    // Runs `block` with the connection, reopened first when it was closed. Returns false
    // (without running the block) when the connection cannot be reopened.
    bool inDatabase(const std::function<void(SQLDatabase& db)>& block);
    // Runs `block` inside an exclusive (or deferred) transaction, committed unless the block
    // sets its rollback flag. False when the transaction could not begin (the block then does
    // not run) or its commit or rollback failed.
    bool inTransaction(const std::function<void(SQLDatabase& db, bool& rollback)>& block);
    bool inDeferredTransaction(const std::function<void(SQLDatabase& db, bool& rollback)>& block);
    // Runs `block` inside a fresh savepoint; the error of the savepoint steps, or nullopt.
    std::optional<pf::Error> inSavePoint(
        const std::function<void(SQLDatabase& db, bool& rollback)>& block);

    // Closes and releases the connection; the next use reopens it.
    void close();

    std::string description() const;

  private:
    explicit SQLDatabaseQueue(std::optional<std::string> path);

    // The connection, reopened when closed; nullptr (logged) when that fails. Queue held.
    std::shared_ptr<SQLDatabase> database();
    bool beginTransaction(bool deferred,
                          const std::function<void(SQLDatabase& db, bool& rollback)>& block);
    // Holds the queue for one block and catches re-entry from the same thread.
    template <typename Work>
    auto run(Work&& work);

    std::optional<std::string> path_;
    std::shared_ptr<SQLDatabase> db_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

/*
 * Serializes access to a single SQLite connection by running each block on the caller's own thread
 * under a mutex. The public operations go through run(), which takes the mutex and records the
 * owning thread, then through database(), which reopens the connection if needed. Transactions and
 * savepoints are begun before the block and ended after it inside the same run() call, so no other
 * block of this queue can slip in between.
 */
#include "sqldb/src/SQLDatabaseQueue.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Log.h"

namespace {

std::atomic<long> gQueueSavePointCounter{0};

}  // namespace

SQLDatabaseQueue::SQLDatabaseQueue(std::optional<std::string> path) : path_(std::move(path)) {}

std::shared_ptr<SQLDatabaseQueue> SQLDatabaseQueue::databaseQueueWithPath(
    std::optional<std::string> path) {
    auto db = SQLDatabase::databaseWithPath(path);
    if (!db->open()) {
        pf::log("Could not create database queue for path %s", path ? path->c_str() : "(memory)");
        return nullptr;
    }
    // The constructor is private, so std::make_shared cannot reach it. The path is moved only now
    // because the open and the log message above still need it.
    std::shared_ptr<SQLDatabaseQueue> queue(new SQLDatabaseQueue(std::move(path)));
    queue->db_ = std::move(db);
    return queue;
}

// Takes no lock: run() holds a reference while a block works, so the last reference cannot go away
// in the middle of one.
SQLDatabaseQueue::~SQLDatabaseQueue() {
    if (db_) {
        db_->close();
    }
}

std::string SQLDatabaseQueue::description() const {
    char text[48];
    std::snprintf(text, sizeof text, "<SQLDatabaseQueue: %p>", static_cast<const void*>(this));
    return text;
}

// Stands before its callers because its return type is deduced from the work and must be known
// where it is used.
template <typename Work>
auto SQLDatabaseQueue::run(Work&& work) {
    // Read before locking, since locking a std::mutex again on the same thread is undefined. Other
    // threads may change the owner meanwhile, hence the atomic, but only this thread can have
    // stored its own id.
    if (owner_.load() == std::this_thread::get_id()) {
        pf::log(
            "%s was used again from inside one of its own blocks, which would wait on "
            "itself forever",
            description().c_str());
        std::abort();
    }
    // Keeps the queue alive when the block drops the caller's last reference to it.
    std::shared_ptr<SQLDatabaseQueue> self = weak_from_this().lock();
    // Declared after the self reference, so the mutex is unlocked before that reference can
    // destroy the queue that contains it.
    std::lock_guard lock(mutex_);
    owner_ = std::this_thread::get_id();
    struct OwnerReset {
        std::atomic<std::thread::id>& owner;
        // Runs before the lock is released, as locals are destroyed in reverse order. Clearing the
        // owner later could wipe the id just stored by the next thread.
        ~OwnerReset() { owner = std::thread::id(); }
    } reset{owner_};
    return work();
}

// Handles two closed states: no object at all after close(), and an object without a handle when a
// block closed it. The second reopens the same object, which keeps its identity.
std::shared_ptr<SQLDatabase> SQLDatabaseQueue::database() {
    if (!db_) {
        auto db = SQLDatabase::databaseWithPath(path_);
        if (!db->open()) {
            pf::log("SQLDatabaseQueue could not reopen database for path %s",
                    path_ ? path_->c_str() : "(memory)");
            return nullptr;
        }
        db_ = std::move(db);
    } else if (db_->sqliteHandle() == nullptr && !db_->open()) {
        // A block closed the connection itself.
        pf::log("SQLDatabaseQueue could not reopen database for path %s",
                path_ ? path_->c_str() : "(memory)");
        return nullptr;
    }
    return db_;
}

bool SQLDatabaseQueue::inDatabase(const std::function<void(SQLDatabase& db)>& block) {
    return run([&] {
        std::shared_ptr<SQLDatabase> db = database();
        if (!db) {
            return false;
        }
        block(*db);
        // An unfinished result set keeps its statement active past the block. This only logs; the
        // call still returns true.
        if (db->openResultSetCount() > 0) {
            pf::log(
                "Warning: there is at least one open result set around after performing "
                "[SQLDatabaseQueue inDatabase:]");
        }
        return true;
    });
}

bool SQLDatabaseQueue::beginTransaction(
    bool deferred, const std::function<void(SQLDatabase& db, bool& rollback)>& block) {
    return run([&] {
        std::shared_ptr<SQLDatabase> db = database();
        if (!db) {
            return false;
        }
        if (!(deferred ? db->beginDeferredTransaction() : db->beginTransaction())) {
            return false;
        }
        bool shouldRollback = false;
        block(*db, shouldRollback);
        return shouldRollback ? db->rollback() : db->commit();
    });
}

bool SQLDatabaseQueue::inTransaction(
    const std::function<void(SQLDatabase& db, bool& rollback)>& block) {
    return beginTransaction(false, block);
}

bool SQLDatabaseQueue::inDeferredTransaction(
    const std::function<void(SQLDatabase& db, bool& rollback)>& block) {
    return beginTransaction(true, block);
}

std::optional<pf::Error> SQLDatabaseQueue::inSavePoint(
    const std::function<void(SQLDatabase& db, bool& rollback)>& block) {
    // The return type is spelled out because the branches return both pf::Error and std::optional,
    // which deduction would reject.
    return run([&]() -> std::optional<pf::Error> {
        std::shared_ptr<SQLDatabase> db = database();
        if (!db) {
            pf::Error error;
            error.domain = kSQLDatabaseErrorDomain;
            error.code = SQLITE_CANTOPEN;
            error.localizedDescription = "unable to open database file";
            return error;
        }
        std::string name = "savePoint" + std::to_string(gQueueSavePointCounter++);
        pf::Error error;
        if (!db->startSavePoint(name, &error)) {
            return error;
        }
        bool shouldRollback = false;
        block(*db, shouldRollback);
        // A requested rollback that succeeds is no error: with a clean release the caller gets
        // nullopt, just as after a kept savepoint.
        bool ok = shouldRollback ? db->rollbackToSavePoint(name, &error) : true;
        ok = db->releaseSavePoint(name, ok ? &error : nullptr) && ok;
        return ok ? std::nullopt : std::optional<pf::Error>(error);
    });
}

// Goes through run(), so it waits for a running block and aborts when called from inside one. With
// the pointer reset, the next use builds a new connection from the stored path.
void SQLDatabaseQueue::close() {
    run([&] {
        if (db_) {
            db_->close();
            db_.reset();
        }
    });
}

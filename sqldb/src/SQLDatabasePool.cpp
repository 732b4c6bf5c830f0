/*
 * Keeps open SQLite connections in two lists, idle and handed out, both guarded by one mutex. A
 * caller takes a connection with db(), which reuses an idle one or opens a new one within the
 * maximum, and returns it with pushDatabaseBackInPool(). The block methods wrap that pair around
 * the caller's work and add a transaction or savepoint where asked. The lock covers only the
 * bookkeeping, so blocks on different connections can run at the same time.
 */
#include "sqldb/src/SQLDatabasePool.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/Log.h"

namespace {

// Shared by the pools of the process and atomic, so two concurrent inSavePoint calls never draw
// the same number.
std::atomic<long> gPoolSavePointCounter{0};

}  // namespace

SQLDatabasePool::SQLDatabasePool(std::optional<std::string> path) : path_(std::move(path)) {}

std::shared_ptr<SQLDatabasePool> SQLDatabasePool::databasePoolWithPath(
    std::optional<std::string> path) {
    return std::make_shared<SQLDatabasePool>(std::move(path));
}

void SQLDatabasePool::setMaximumNumberOfDatabasesToCreate(unsigned maximum) {
    std::lock_guard lock(mutex_);
    maximum_ = maximum;
}

std::shared_ptr<SQLDatabase> SQLDatabasePool::db() {
    std::shared_ptr<SQLDatabase> db;
    {
        std::lock_guard lock(mutex_);
        if (!databaseInPool_.empty()) {
            // Taken from the back, where returns are appended, so the connection returned last is
            // reused first.
            db = databaseInPool_.back();
            databaseInPool_.pop_back();
            databaseOutPool_.push_back(db);
            db->setCheckedOut(true);
            return db;  // still open: pooled connections stay open
        }
        // The idle list is empty here, so the handed-out ones decide: with a maximum of 2 and two
        // out, 2 >= 2 refuses at once rather than waiting for a return. A maximum of 0 skips the
        // check.
        if (maximum_ > 0 && databaseOutPool_.size() + databaseInPool_.size() >= maximum_) {
            pf::log("Maximum number of databases (%ld) has already been reached!",
                    static_cast<long>(maximum_));
            return nullptr;
        }
        db = SQLDatabase::databaseWithPath(path_);
        // Counted at once so that racing callers cannot pass the maximum.
        databaseOutPool_.push_back(db);
    }
    // Opening and asking the delegate happen without the lock, so slow file access doesn't hold up
    // other callers and the delegate may call the pool's counting methods; the mutex is not
    // recursive.
    bool usable = db->open();
    if (!usable) {
        pf::log("Could not open up the database at path %s", path_ ? path_->c_str() : "(memory)");
    } else if (delegate_ && !delegate_->databasePool(*this, *db)) {
        db->close();
        usable = false;
    }
    if (!usable) {
        std::lock_guard lock(mutex_);
        // Gives back the slot reserved above; otherwise each failed open would use up one place of
        // the maximum for good.
        std::erase(databaseOutPool_, db);
        return nullptr;
    }
    db->setCheckedOut(true);
    return db;
}

void SQLDatabasePool::pushDatabaseBackInPool(const std::shared_ptr<SQLDatabase>& db) {
    if (!db) {
        return;
    }
    std::lock_guard lock(mutex_);
    // A connection listed twice as idle could be handed to two callers at once, so the process
    // stops here.
    if (std::find(databaseInPool_.begin(), databaseInPool_.end(), db) != databaseInPool_.end()) {
        pf::log(
            "Database already in pool: The SQLDatabase being put back into the pool is "
            "already present in the pool");
        std::abort();
    }
    std::erase(databaseOutPool_, db);
    db->setCheckedOut(false);
    databaseInPool_.push_back(db);
}

std::size_t SQLDatabasePool::countOfCheckedInDatabases() {
    std::lock_guard lock(mutex_);
    return databaseInPool_.size();
}

std::size_t SQLDatabasePool::countOfCheckedOutDatabases() {
    std::lock_guard lock(mutex_);
    return databaseOutPool_.size();
}

std::size_t SQLDatabasePool::countOfOpenDatabases() {
    std::lock_guard lock(mutex_);
    return databaseInPool_.size() + databaseOutPool_.size();
}

// Drops only the pool's own references. A caller still holding a connection keeps it alive, and
// pushing it back later adds it to the idle list again.
void SQLDatabasePool::releaseAllDatabases() {
    std::lock_guard lock(mutex_);
    databaseInPool_.clear();
    databaseOutPool_.clear();
}

bool SQLDatabasePool::inDatabase(const std::function<void(SQLDatabase& db)>& block) {
    std::shared_ptr<SQLDatabase> db = this->db();
    if (!db) {
        return false;
    }
    block(*db);
    pushDatabaseBackInPool(db);
    return true;
}

bool SQLDatabasePool::beginTransaction(
    bool deferred, const std::function<void(SQLDatabase& db, bool& rollback)>& block) {
    std::shared_ptr<SQLDatabase> db = this->db();
    if (!db) {
        return false;
    }
    bool ok = deferred ? db->beginDeferredTransaction() : db->beginTransaction();
    // When the transaction cannot begin, the block is skipped but the connection still goes back
    // to the pool below.
    if (ok) {
        bool shouldRollback = false;
        block(*db, shouldRollback);
        ok = shouldRollback ? db->rollback() : db->commit();
    }
    pushDatabaseBackInPool(db);
    return ok;
}

bool SQLDatabasePool::inTransaction(
    const std::function<void(SQLDatabase& db, bool& rollback)>& block) {
    return beginTransaction(false, block);
}

bool SQLDatabasePool::inDeferredTransaction(
    const std::function<void(SQLDatabase& db, bool& rollback)>& block) {
    return beginTransaction(true, block);
}

std::optional<pf::Error> SQLDatabasePool::inSavePoint(
    const std::function<void(SQLDatabase& db, bool& rollback)>& block) {
    std::shared_ptr<SQLDatabase> db = this->db();
    if (!db) {
        pf::Error error;
        error.domain = kSQLDatabaseErrorDomain;
        error.code = SQLITE_CANTOPEN;
        error.localizedDescription = "no database available in the pool";
        return error;
    }
    std::string name = "savePoint" + std::to_string(gPoolSavePointCounter++);
    pf::Error error;
    bool ok = db->startSavePoint(name, &error);
    if (ok) {
        bool shouldRollback = false;
        block(*db, shouldRollback);
        ok = shouldRollback ? db->rollbackToSavePoint(name, &error) : true;
        // Rolling back to a savepoint leaves it on SQLite's stack, so it is released in both
        // cases. After a failed rollback the release gets no error pointer, so the first error is
        // the one returned.
        ok = db->releaseSavePoint(name, ok ? &error : nullptr) && ok;
    }
    pushDatabaseBackInPool(db);
    return ok ? std::nullopt : std::optional<pf::Error>(error);
}

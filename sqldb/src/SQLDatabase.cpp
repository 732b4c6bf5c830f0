/*
 * Drives one SQLite connection from opening to closing. Queries and updates take the same path:
 * check that the connection is open, mark it busy, take a cached statement or prepare one, bind
 * the values, and then part ways. An update is stepped to its end at once, while a query returns
 * an unstepped result set that the connection tracks through a weak pointer. Transactions and
 * savepoints are plain SQL sent through the update path. Closing works in the reverse order:
 * statements and result sets go first, because SQLite refuses to close a handle that still has
 * statements.
 */
#include "sqldb/src/SQLDatabase.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/DatabaseFiles.h"
#include "platform/foundation/Log.h"
#include "sqldb/src/SQLBusyRetry.h"

namespace {

// Atomic because it is shared by the whole process. A connection copies it once, in its
// constructor, so a later change leaves existing connections as they are.
std::atomic<double> gDefaultBusyRetryTimeout{5.0};
// Shared by all connections, so savepoint names differ even when inSavePoint calls are nested.
std::atomic<long> gSavePointCounter{0};

// Programming errors that the connection cannot return as a failure.
[[noreturn]] void stop(const std::string& message) {
    pf::logLine(message);
    std::abort();
}

// For log text only: quotes inside the text are left as they are, so SQL identifiers need
// quotedIdentifier instead.
std::string quoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result += text;
    result += '"';
    return result;
}

}  // namespace

// The exchange reads the old flag and sets it in one step, so of two competing guards just one
// sees false and acquires the connection.
SQLDatabase::ExecutingGuard::ExecutingGuard(const SQLDatabase& db)
    : db_(db), acquired_(!db.isExecutingStatement_.exchange(true)) {}

// A guard that failed to acquire must leave the flag alone, or a refused nested call would mark
// the connection free while the outer call is still running.
SQLDatabase::ExecutingGuard::~ExecutingGuard() {
    if (acquired_) {
        db_.isExecutingStatement_ = false;
    }
}

SQLDatabase::SQLDatabase(std::optional<std::string> path)
    : databasePath_(std::move(path)), busyRetryTimeout_(defaultBusyRetryTimeout()) {
    // Connections move between threads (one at a time), which needs a thread-safe build.
    if (!isSQLiteThreadSafe()) {
        stop("sqlite3_threadsafe()");
    }
}

std::shared_ptr<SQLDatabase> SQLDatabase::databaseWithPath(std::optional<std::string> path) {
    return std::make_shared<SQLDatabase>(std::move(path));
}

SQLDatabase::~SQLDatabase() {
    close();
}

double SQLDatabase::defaultBusyRetryTimeout() {
    return gDefaultBusyRetryTimeout.load();
}

// A negative time counts as 0, which means one attempt and no waiting.
void SQLDatabase::setDefaultBusyRetryTimeout(double seconds) {
    gDefaultBusyRetryTimeout.store(std::max(seconds, 0.0));
}

std::string SQLDatabase::description() const {
    // Room to spare: the fixed text takes 15 characters and a 64-bit address in hex about 18. A
    // longer result would be cut, not overrun the buffer.
    char text[48];
    std::snprintf(text, sizeof text, "<SQLDatabase: %p>", static_cast<const void*>(this));
    return text;
}

// Doubling each inner quote keeps the name a single identifier, so it cannot end early and let its
// remainder be read as SQL.
std::string SQLDatabase::quotedIdentifier(std::string_view name) {
    std::string result = "\"";
    for (char c : name) {
        result += c;
        if (c == '"') {
            result += '"';
        }
    }
    return result + "\"";
}

// MARK: Opening and closing

bool SQLDatabase::open() {
    if (db_ != nullptr) {
        return true;
    }
    return openWithFlags(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

bool SQLDatabase::openWithFlags(int flags) {
    if (db_ != nullptr) {
        return true;
    }
    // SQLite's memory statistics take one process-wide lock on every allocation, which threads
    // indexing and reading at once fight over; nothing here reads them. Only takes effect
    // before SQLite initialises (a later call is refused and changes nothing).
    static const int memoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)memoryStatistics;
    // SQLite takes this special name as a private database in memory, which is gone once the
    // connection closes.
    const char* path = databasePath_ ? databasePath_->c_str() : ":memory:";
    sqlite3* handle = nullptr;
    int result = sqlite3_open_v2(path, &handle, flags, nullptr);
    if (result != SQLITE_OK) {
        pf::log("error opening!: %d", result);
        // Keep what went wrong for lastError(); a failed handle is useless otherwise.
        openErrorCode_ = result;
        // SQLite usually hands out a handle even when opening fails, and that handle owns the
        // message. The text is therefore copied before the handle is closed. The handle is null
        // when SQLite could not allocate it; then the message comes from the code alone, and
        // closing null does nothing.
        openErrorMessage_ = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
        sqlite3_close(handle);
        return false;
    }
    openErrorCode_ = SQLITE_OK;
    openErrorMessage_.clear();
    db_ = handle;
    // A database in memory has no file to treat.
    if (databasePath_) {
        pf::DatabaseFiles::makePrivate(*databasePath_);
    }
    return true;
}

// Statements are closed before the handle, and the handle before the function blocks it points to.
// A false answer leaves the connection open, but its cached statements and result sets are closed
// by then. Calling this on a closed connection is harmless and answers true.
bool SQLDatabase::close() {
    if (cachedStatements_) {
        for (auto& [query, statement] : *cachedStatements_) {
            statement->close();
        }
        cachedStatements_->clear();
    }
    // The loop walks a local map, so a result set that reports back through resultSetDidClose
    // cannot erase an entry from under it. The clear that follows is needed because a moved-from
    // map has no guaranteed content.
    auto resultSets = std::move(openResultSets_);
    openResultSets_.clear();
    for (auto& [raw, weak] : resultSets) {
        if (std::shared_ptr<SQLResultSet> rs = weak.lock()) {
            rs->detachFromDatabase();
            rs->close();
        }
    }
    // Statements still held elsewhere are finalized here, once; their owners later see
    // a closed statement instead of finalizing a dangling handle.
    for (auto& weak : statements_) {
        if (std::shared_ptr<SQLStatement> statement = weak.lock()) {
            statement->close();
        }
    }
    statements_.clear();

    if (db_ == nullptr) {
        return true;
    }
    // The pauses start at 0.02 ms and double: 0.04, 0.08 and so on up to 1.28 ms, then stay at 2
    // ms until the timeout has passed.
    SQLBusyRetry retry(busyRetryTimeout_);
    bool triedFinalizingOpenStatements = false;
    for (;;) {
        int result = sqlite3_close(db_);
        if (result == SQLITE_OK) {
            break;
        }
        if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
            // The first refusal is answered by finalizing what SQLite still lists and trying again
            // without a pause. Only later refusals use up the retry time. The flag keeps this from
            // repeating forever.
            if (!triedFinalizingOpenStatements) {
                triedFinalizingOpenStatements = true;
                // Only statements this connection never handed out can be left here.
                while (sqlite3_stmt* leaked = sqlite3_next_stmt(db_, nullptr)) {
                    pf::log("Closing leaked statement");
                    sqlite3_finalize(leaked);
                }
                continue;
            }
            if (retry.waitAndRetry()) {
                continue;
            }
            pf::log("%s:%d", __func__, __LINE__);
            pf::log("Database busy, unable to close");
            return false;
        }
        pf::log("error closing!: %d", result);
        break;
    }
    db_ = nullptr;
    // SQLite rolls back a transaction that is still open when its connection closes.
    inTransaction_ = false;
    // SQLite holds raw pointers to these blocks, so they may be freed only after the handle is
    // gone. The busy return above keeps them for the same reason.
    openFunctions_.clear();
    return true;
}

bool SQLDatabase::databaseExists() const {
    if (db_ == nullptr) {
        pf::log("The SQLDatabase %s is not open.", description().c_str());
        if (crashOnErrors_) {
            stop("The SQLDatabase is not open.");
        }
        return false;
    }
    return true;
}

void SQLDatabase::warnInUse() const {
    pf::log("The SQLDatabase %s is currently in use.", description().c_str());
    if (crashOnErrors_) {
        stop("The SQLDatabase is currently in use.");
    }
}

// Preparing the query makes SQLite read the schema, which fails on a file that is not a database.
// No row is stepped. The answer is also false while another statement is executing on this
// connection.
bool SQLDatabase::goodConnection() {
    if (db_ == nullptr) {
        return false;
    }
    std::shared_ptr<SQLResultSet> rs =
        executeQuery("select name from sqlite_master where type='table'");
    if (!rs) {
        return false;
    }
    rs->close();
    return true;
}

void SQLDatabase::setShouldCacheStatements(bool on) {
    if (on && !cachedStatements_) {
        cachedStatements_.emplace();
    } else if (!on && cachedStatements_) {
        // A statement in use still serves an open result set, so it is left open; the result set
        // shares its ownership and outlives the cache entry.
        for (auto& [query, statement] : *cachedStatements_) {
            if (!statement->inUse()) {
                statement->close();
            }
        }
        cachedStatements_.reset();
    }
}

std::size_t SQLDatabase::cachedStatementCount() const {
    return cachedStatements_ ? cachedStatements_->size() : 0;
}

// MARK: Errors

int SQLDatabase::lastErrorCode() const {
    // Without a handle there is nothing to ask SQLite, so the code of the last failed open is
    // answered, or SQLITE_MISUSE when no open has failed.
    if (db_ == nullptr) {
        return openErrorCode_ != SQLITE_OK ? openErrorCode_ : SQLITE_MISUSE;
    }
    return sqlite3_errcode(db_);
}

std::string SQLDatabase::lastErrorMessage() const {
    if (db_ == nullptr) {
        return openErrorCode_ != SQLITE_OK ? openErrorMessage_ : "database is not open";
    }
    return sqlite3_errmsg(db_);
}

// Error codes lie between SQLITE_OK (0) and SQLITE_ROW (100). ROW and DONE (101) report progress,
// not failure. A connection that was never opened answers true, since its code is SQLITE_MISUSE
// (21).
bool SQLDatabase::hadError() const {
    int code = lastErrorCode();
    return code > SQLITE_OK && code < SQLITE_ROW;
}

pf::Error SQLDatabase::lastError() const {
    pf::Error error;
    error.domain = kSQLDatabaseErrorDomain;
    error.code = lastErrorCode();
    error.localizedDescription = lastErrorMessage();
    return error;
}

std::int64_t SQLDatabase::lastInsertRowId() const {
    // This reads the busy flag without taking it. A custom SQL function that asks during an update
    // gets 0, because the update still holds the guard.
    if (isExecutingStatement_) {
        warnInUse();
        return 0;
    }
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int SQLDatabase::changes() const {
    if (isExecutingStatement_) {
        warnInUse();
        return 0;
    }
    return db_ ? sqlite3_changes(db_) : 0;
}

std::string SQLDatabase::sqliteLibVersion() {
    return sqlite3_libversion();
}

bool SQLDatabase::isSQLiteThreadSafe() {
    return sqlite3_threadsafe() != 0;
}

// MARK: Statements

void SQLDatabase::logPreparationError(int code, std::string_view sql) const {
    if (!logsErrors_) {
        return;
    }
    pf::log("DB Error: %d %s", code, quoted(lastErrorMessage()).c_str());
    // A string_view need not end in a zero byte, so its length is passed along with the pointer.
    pf::log("DB Query: %.*s", static_cast<int>(sql.size()), sql.data());
    pf::log("DB Path: %s", databasePath_ ? databasePath_->c_str() : "(memory)");
    if (crashOnErrors_) {
        stop("DB Error");
    }
}

// Returns a statement ready for binding. The caller must hold the ExecutingGuard and have checked
// that the connection is open. On failure it answers nullptr and fills the error if one was
// passed; queries pass none, so their callers read lastError().
std::shared_ptr<SQLStatement> SQLDatabase::statementFor(std::string_view sql, const char* method,
                                                        pf::Error* error) {
    if (cachedStatements_) {
        auto found = cachedStatements_->find(sql);
        // A cached statement that an open result set still steps is left alone.
        if (found != cachedStatements_->end() && !found->second->inUse() &&
            found->second->statement() != nullptr) {
            found->second->reset();
            return found->second;
        }
    }
    // Preparing has to read the schema and can therefore meet a lock too. This time limit is
    // separate from the one in stepUpdate, so with 5 s an update may wait about 10 s in total.
    SQLBusyRetry retry(busyRetryTimeout_);
    sqlite3_stmt* raw = nullptr;
    int result;
    for (;;) {
        result = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED) {
            break;
        }
        // A failed prepare leaves null here, and finalizing null does nothing.
        sqlite3_finalize(raw);
        raw = nullptr;
        if (!retry.waitAndRetry()) {
            pf::log("%s:%d Database busy (%s)", method, __LINE__,
                    databasePath_ ? databasePath_->c_str() : "(memory)");
            pf::log("Database busy");
            pf::setError(error, lastError());
            return nullptr;
        }
    }
    if (result != SQLITE_OK) {
        logPreparationError(result, sql);
        // The error is read before the finalize below, while it still belongs to the failed
        // prepare.
        pf::setError(error, lastError());
        sqlite3_finalize(raw);
        return nullptr;
    }
    auto statement = std::make_shared<SQLStatement>(raw, std::string(sql));
    // The list holds weak pointers for close() to finalize. Dropping the expired ones at each
    // prepare keeps it from growing with every statement ever run.
    std::erase_if(statements_, [](const std::weak_ptr<SQLStatement>& s) { return s.expired(); });
    statements_.push_back(statement);
    // When the cached statement for this text is in use, the new one stays out of the cache. The
    // callers notice that and close it after use instead of resetting it.
    if (cachedStatements_ && cachedStatements_->find(sql) == cachedStatements_->end()) {
        cachedStatements_->emplace(std::string(sql), statement);
    }
    return statement;
}

// The index counts from 1, as SQLite does. The result is SQLite's code for the bind.
static int bindValue(sqlite3_stmt* statement, int index, const SQLValue& value) {
    switch (value.type()) {
        case SQLValue::Type::Null:
            return sqlite3_bind_null(statement, index);
        case SQLValue::Type::Integer:
            return sqlite3_bind_int64(statement, index, value.integerValue());
        case SQLValue::Type::Real:
            return sqlite3_bind_double(statement, index, value.doubleValue());
        case SQLValue::Type::Text: {
            std::string text = value.textValue();
            // The text is a local copy that ends with this block, so SQLITE_TRANSIENT is required:
            // it makes SQLite take its own copy before returning. The size is in bytes.
            return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        }
        case SQLValue::Type::Blob: {
            const SQLValue::Blob& blob = *value.blobValue();
            // An empty blob stays a blob, not null.
            static const std::uint8_t empty = 0;
            // The data pointer of an empty blob may be null, and SQLite binds a null pointer as
            // NULL. Any valid address with size 0 gives an empty blob.
            return sqlite3_bind_blob64(statement, index, blob.empty() ? &empty : blob.data(),
                                       blob.size(), SQLITE_TRANSIENT);
        }
    }
    return SQLITE_MISUSE;
}

bool SQLDatabase::bindArguments(SQLStatement& statement, const Arguments* arguments,
                                const ParameterDictionary* parameters, const char* operation) {
    sqlite3_stmt* raw = statement.statement();
    // This is the highest parameter index, not the number of places: a name used twice counts
    // once, and a lone ?5 gives 5.
    int parameterCount = sqlite3_bind_parameter_count(raw);
    int bound = 0;
    if (parameters) {
        for (const auto& [key, value] : *parameters) {
            // The key is given without its prefix: "id" finds :id, but not @id or $id.
            std::string name = ":" + key;
            int index = sqlite3_bind_parameter_index(raw, name.c_str());
            if (index <= 0) {
                pf::log("Could not find index for %s", key.c_str());
                continue;
            }
            if (traceExecution_) {
                pf::log("obj: %s", value.textValue().c_str());
            }
            bindValue(raw, index, value);
            ++bound;
        }
        bound = static_cast<int>(parameters->size());
    } else if (arguments) {
        bound = static_cast<int>(arguments->size());
        // Stopping at the smaller count keeps both the vector and the parameter index in range.
        // With 3 arguments for 2 parameters, two are bound, and then 3 != 2 refuses the statement
        // before it runs.
        for (int i = 0; i < std::min(bound, parameterCount); ++i) {
            if (traceExecution_) {
                pf::log("obj: %s", (*arguments)[i].textValue().c_str());
            }
            bindValue(raw, i + 1, (*arguments)[i]);
        }
    }
    if (bound != parameterCount) {
        if (std::string_view(operation) == "executeQuery") {
            pf::log("Error: the bind count is not correct for the # of variables (executeQuery)");
        } else {
            pf::log(
                "Error: the bind count is not correct for the # of variables (%s) "
                "(executeUpdate)",
                statement.query().c_str());
        }
        return false;
    }
    return true;
}

// Drops a statement after a failed bind: a cached one is only reset.
static void discardStatement(SQLStatement& statement, bool cached) {
    // The cache still owns this statement and will hand it out again, so it must not be finalized
    // here.
    if (cached) {
        statement.reset();
    } else {
        statement.close();
    }
}

std::shared_ptr<SQLResultSet> SQLDatabase::executeQuery(std::string_view sql,
                                                        const Arguments& arguments) {
    return runQuery(sql, &arguments, nullptr);
}

std::shared_ptr<SQLResultSet> SQLDatabase::executeQuery(std::string_view sql,
                                                        const ParameterDictionary& parameters) {
    return runQuery(sql, nullptr, &parameters);
}

// Exactly one of arguments and parameters is set by the two public overloads. Nothing is stepped
// here, so errors that arise while reading rows show up in the result set, not as a nullptr from
// this call.
std::shared_ptr<SQLResultSet> SQLDatabase::runQuery(std::string_view sql,
                                                    const Arguments* arguments,
                                                    const ParameterDictionary* parameters) {
    if (!databaseExists()) {
        return nullptr;
    }
    // The guard is held until this method returns, not for the life of the result set. Other
    // statements can therefore run while rows are being read.
    ExecutingGuard guard(*this);
    if (!guard.acquired()) {
        warnInUse();
        return nullptr;
    }
    if (traceExecution_) {
        pf::log("%s executeQuery: %.*s", description().c_str(), static_cast<int>(sql.size()),
                sql.data());
    }
    std::shared_ptr<SQLStatement> statement = statementFor(sql, "executeQuery", nullptr);
    if (!statement) {
        return nullptr;
    }
    // Finding the text in the cache is not enough: the entry may be a different statement that
    // another result set is using. Only the same object counts as cached.
    bool cached = cachedStatements_ && cachedStatements_->count(sql) &&
                  cachedStatements_->find(sql)->second == statement;
    if (!bindArguments(*statement, arguments, parameters, "executeQuery")) {
        discardStatement(*statement, cached);
        return nullptr;
    }
    // From here on statementFor passes over this statement, so running the same SQL again cannot
    // reset it in the middle of a read.
    statement->setInUse(true);
    statement->incrementUseCount();
    auto rs = std::make_shared<SQLResultSet>(statement, this, std::string(sql));
    // The weak pointer leaves the caller as owner of the result set and still lets close() detach
    // it from this connection.
    openResultSets_.emplace(rs.get(), rs);
    return rs;
}

bool SQLDatabase::executeUpdate(std::string_view sql, const Arguments& arguments) {
    return runUpdate(sql, &arguments, nullptr, nullptr);
}

bool SQLDatabase::executeUpdate(std::string_view sql, const ParameterDictionary& parameters) {
    return runUpdate(sql, nullptr, &parameters, nullptr);
}

bool SQLDatabase::runUpdate(std::string_view sql, const Arguments* arguments,
                            const ParameterDictionary* parameters, pf::Error* error) {
    if (!databaseExists()) {
        return pf::setError(error, lastError());
    }
    ExecutingGuard guard(*this);
    if (!guard.acquired()) {
        warnInUse();
        return pf::setError(error, lastError());
    }
    if (traceExecution_) {
        pf::log("%s executeUpdate: %.*s", description().c_str(), static_cast<int>(sql.size()),
                sql.data());
    }
    std::shared_ptr<SQLStatement> statement = statementFor(sql, "executeUpdate", error);
    if (!statement) {
        return false;
    }
    bool cached = cachedStatements_ && cachedStatements_->count(sql) &&
                  cachedStatements_->find(sql)->second == statement;
    if (!bindArguments(*statement, arguments, parameters, "executeUpdate")) {
        discardStatement(*statement, cached);
        return pf::setError(error, lastError());
    }

    int result = stepUpdate(*statement);
    // A row means that a query was sent as an update, which stops the process whatever
    // crashOnErrors_ says. A select that finds no rows ends in SQLITE_DONE and passes.
    if (result == SQLITE_ROW) {
        // Copied first, since discarding may close the statement before the message is built.
        std::string query = statement->query();
        discardStatement(*statement, cached);
        stop("A executeUpdate is being called with a query string '" + query + "'");
    }
    logUpdateFailure(result, sql);
    bool succeeded = result == SQLITE_DONE || result == SQLITE_OK;
    if (!succeeded) {
        // Read the error before reset/finalize can replace it.
        pf::setError(error, lastError());
    }
    statement->incrementUseCount();
    // SQLite repeats the error of a failed step when the statement is reset or finalized. The
    // result is therefore logged only after a successful step, and it does not change the answer.
    int closeResult = cached ? statement->reset() : statement->close();
    if (closeResult != SQLITE_OK && succeeded) {
        pf::log("Unknown error finalizing or resetting statement (%d: %s)", closeResult,
                sqlite3_errmsg(db_));
    }
    return succeeded;
}

// Answers the first result other than busy or locked, or the last of those once the time is up.
// The statement keeps its bindings between attempts, so nothing has to be bound again.
int SQLDatabase::stepUpdate(SQLStatement& statement) {
    SQLBusyRetry retry(busyRetryTimeout_);
    for (;;) {
        int result = sqlite3_step(statement.statement());
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED) {
            return result;
        }
        // After SQLITE_LOCKED the statement is reset before the next step. The reset is expected
        // to return the step's own code again, so SQLITE_LOCKED is the normal answer here.
        if (result == SQLITE_LOCKED) {
            int reset = sqlite3_reset(statement.statement());
            if (reset != SQLITE_LOCKED) {
                pf::log("Unexpected result from sqlite3_reset (%d) eu", reset);
            }
        }
        if (!retry.waitAndRetry()) {
            pf::log("%s:%d Database busy (%s)", "executeUpdate", __LINE__,
                    databasePath_ ? databasePath_->c_str() : "(memory)");
            pf::log("Database busy");
            return result;
        }
    }
}

void SQLDatabase::logUpdateFailure(int result, std::string_view sql) {
    // Busy and locked are left out because stepUpdate has already logged them.
    if (result == SQLITE_DONE || result == SQLITE_OK || result == SQLITE_BUSY ||
        result == SQLITE_LOCKED || result == SQLITE_ROW || !logsErrors_) {
        return;
    }
    // Each of these is a format string for the log call below, so each must take the code first
    // and the message second.
    const char* kind = result == SQLITE_ERROR    ? "Error calling sqlite3_step (%d: %s) "
                                                   "SQLITE_ERROR"
                       : result == SQLITE_MISUSE ? "Error calling sqlite3_step (%d: %s) "
                                                   "SQLITE_MISUSE"
                                                 : "Unknown error calling sqlite3_step (%d: "
                                                   "%s) eu";
    pf::log(kind, result, sqlite3_errmsg(db_));
    pf::log("DB Query: %.*s", static_cast<int>(sql.size()), sql.data());
}

void SQLDatabase::resultSetDidClose(SQLResultSet* resultSet) {
    // Erasing an unknown pointer does nothing, which is the case for result sets that close() has
    // already taken out of the map.
    openResultSets_.erase(resultSet);
}

// MARK: Transactions and savepoints

bool SQLDatabase::beginTransaction() {
    // Exclusive takes the lock now, so waiting for other connections happens here and not at a
    // later write. The flag follows these methods only: a "begin" sent directly through
    // executeUpdate does not set it.
    bool ok = executeUpdate("begin exclusive transaction");
    if (ok) {
        inTransaction_ = true;
    }
    return ok;
}

bool SQLDatabase::beginDeferredTransaction() {
    // Deferred takes no lock yet; the first read or write does, and may then find the database
    // busy.
    bool ok = executeUpdate("begin deferred transaction");
    if (ok) {
        inTransaction_ = true;
    }
    return ok;
}

bool SQLDatabase::commit() {
    bool ok = executeUpdate("commit transaction");
    // Autocommit is on exactly when no transaction is open. After a commit that failed as busy it
    // is still off, so the flag stays true and the commit can be tried again.
    if (ok || (db_ && sqlite3_get_autocommit(db_))) {
        inTransaction_ = false;
    }
    return ok;
}

bool SQLDatabase::rollback() {
    bool ok = executeUpdate("rollback transaction");
    // SQLite may already have rolled back on its own (a full disk, an interrupt).
    if (ok || (db_ && sqlite3_get_autocommit(db_))) {
        inTransaction_ = false;
    }
    return ok;
}

bool SQLDatabase::setSavePoint(const char* command, std::string_view name, pf::Error* error) {
    // The command goes into the SQL as it is and must be a fixed text; only the name is quoted.
    // SQLite cannot bind an identifier as a value.
    std::string sql = std::string(command) + " " + quotedIdentifier(name) + ";";
    if (!executeUpdate(sql)) {
        return pf::setError(error, lastError());
    }
    return true;
}

bool SQLDatabase::startSavePoint(std::string_view name, pf::Error* error) {
    return setSavePoint("savepoint", name, error);
}

bool SQLDatabase::releaseSavePoint(std::string_view name, pf::Error* error) {
    return setSavePoint("release savepoint", name, error);
}

bool SQLDatabase::rollbackToSavePoint(std::string_view name, pf::Error* error) {
    return setSavePoint("rollback transaction to savepoint", name, error);
}

// Runs start, block, optional rollback, then release. If the savepoint cannot be started, the
// block does not run at all. Updates that fail inside the block are not noticed here: the block
// has to set its flag to undo its work.
std::optional<pf::Error> SQLDatabase::inSavePoint(
    const std::function<void(bool& rollback)>& block) {
    std::string name = "dbSavePoint" + std::to_string(gSavePointCounter++);
    pf::Error error;
    if (!startSavePoint(name, &error)) {
        return error;
    }
    bool shouldRollback = false;
    block(shouldRollback);
    // If the rollback fails, the release is still tried but gets no error to fill, so the caller
    // sees the first failure and not the one that followed.
    bool ok = shouldRollback ? rollbackToSavePoint(name, &error) : true;
    // A rolled-back savepoint stays on the stack until it is released too.
    ok = releaseSavePoint(name, ok ? &error : nullptr) && ok;
    if (!ok) {
        return error;
    }
    return std::nullopt;
}

// MARK: Functions

void SQLDatabase::makeFunctionNamed(std::string_view name, int maximumArguments, Function block) {
    if (!databaseExists()) {
        return;
    }
    // SQLite keeps the address of the block. Each one is allocated on its own, so the address
    // stays valid when the vector grows.
    openFunctions_.push_back(std::make_unique<Function>(std::move(block)));
    // SQLite needs a plain C function, so the lambda captures nothing and finds its block through
    // the user data pointer.
    auto trampoline = [](sqlite3_context* context, int argc, sqlite3_value** argv) {
        (*static_cast<Function*>(sqlite3_user_data(context)))(context, argc, argv);
    };
    std::string functionName(name);
    // SQLite reads maximumArguments as the exact number of arguments the function takes; -1 allows
    // any number.
    sqlite3_create_function(db_, functionName.c_str(), maximumArguments, SQLITE_UTF8,
                            openFunctions_.back().get(), trampoline, nullptr, nullptr);
}

// SQLDatabase: one SQLite connection. Runs queries and updates with bound values (never
// values spliced into SQL text), transactions and savepoints, and answers SQLite's last
// error. One thread at a time: share a connection through SQLDatabaseQueue.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "sqldb/src/SQLResultSet.h"
#include "sqldb/src/SQLStatement.h"
#include "sqldb/src/SQLValue.h"

// Domain of lastError(): the code is SQLite's result code, the description its message.
inline constexpr const char* kSQLDatabaseErrorDomain = "SQLDatabase";

// Arguments that bind to the parameters of a statement, one each, in order.
template <typename... Args>
concept SQLArguments = (std::constructible_from<SQLValue, Args&&> && ...);

class SQLDatabase {
  public:
    using Arguments = std::vector<SQLValue>;
    using ParameterDictionary = std::map<std::string, SQLValue>;
    // A custom SQL function: the SQLite context and the argument values.
    using Function = std::function<void(sqlite3_context*, int, sqlite3_value**)>;

    // nullopt is an in-memory database. Does not open.
    explicit SQLDatabase(std::optional<std::string> path);
    static std::shared_ptr<SQLDatabase> databaseWithPath(std::optional<std::string> path);
    ~SQLDatabase();  // closes
    SQLDatabase(const SQLDatabase&) = delete;
    SQLDatabase& operator=(const SQLDatabase&) = delete;

    // How long one call keeps retrying while another connection holds a lock, in seconds.
    // New connections take the process-wide default (5 s unless changed); 0 gives up at once.
    static double defaultBusyRetryTimeout();
    static void setDefaultBusyRetryTimeout(double seconds);
    double busyRetryTimeout() const { return busyRetryTimeout_; }
    void setBusyRetryTimeout(double seconds) { busyRetryTimeout_ = seconds; }

    const std::optional<std::string>& databasePath() const { return databasePath_; }
    sqlite3* sqliteHandle() const { return db_; }
    std::string description() const;

    // Opens read-write, creating the file; true at once when already open.
    bool open();
    // Opens with SQLite's open flags (SQLITE_OPEN_READONLY, ...).
    bool openWithFlags(int flags);
    // Finalizes every statement and closes every result set, then the connection. False
    // when the database stayed busy past the timeout (the connection then stays open).
    bool close();
    // True when open; otherwise logs that it is not.
    bool databaseExists() const;
    bool goodConnection();

    // Queries: a result set positioned before its first row, or nullptr on failure.
    template <typename... Args>
    requires SQLArguments<Args...> std::shared_ptr<SQLResultSet> executeQuery(std::string_view sql,
                                                                              Args&&... args) {
        return executeQuery(sql, Arguments{SQLValue(std::forward<Args>(args))...});
    }
    std::shared_ptr<SQLResultSet> executeQuery(std::string_view sql, const Arguments& arguments);
    // Binds each key to the parameter named ":key".
    std::shared_ptr<SQLResultSet> executeQuery(std::string_view sql,
                                               const ParameterDictionary& parameters);

    // Updates: true when the statement ran to its end.
    template <typename... Args>
    requires SQLArguments<Args...>
    bool executeUpdate(std::string_view sql, Args&&... args) {
        return executeUpdate(sql, Arguments{SQLValue(std::forward<Args>(args))...});
    }
    bool executeUpdate(std::string_view sql, const Arguments& arguments);
    bool executeUpdate(std::string_view sql, const ParameterDictionary& parameters);
    // An update that also fills `error` on failure.
    template <typename... Args>
    requires SQLArguments<Args...>
    bool update(std::string_view sql, pf::Error* error, Args&&... args) {
        Arguments arguments{SQLValue(std::forward<Args>(args))...};
        return runUpdate(sql, &arguments, nullptr, error);
    }

    // Transactions.
    bool beginTransaction();  // exclusive
    bool beginDeferredTransaction();
    bool commit();
    bool rollback();
    bool inTransaction() const { return inTransaction_; }

    // Savepoints; the name is quoted as an identifier.
    bool startSavePoint(std::string_view name, pf::Error* error = nullptr);
    bool releaseSavePoint(std::string_view name, pf::Error* error = nullptr);
    bool rollbackToSavePoint(std::string_view name, pf::Error* error = nullptr);
    // Runs `block` inside a fresh savepoint, rolled back when the block sets its flag.
    // Returns the error of the savepoint steps, or nullopt.
    std::optional<pf::Error> inSavePoint(const std::function<void(bool& rollback)>& block);

    // SQLite's last error on this connection.
    int lastErrorCode() const;
    std::string lastErrorMessage() const;
    bool hadError() const;
    pf::Error lastError() const;
    // 0 (after a warning) while a statement runs.
    std::int64_t lastInsertRowId() const;
    int changes() const;

    // Registers a UTF-8 SQL function; the connection keeps `block` while it lives.
    void makeFunctionNamed(std::string_view name, int maximumArguments, Function block);

    static std::string sqliteLibVersion();
    static bool isSQLiteThreadSafe();

    // Flags. An error aborts the process when crashOnErrors is set (never in the app).
    bool logsErrors() const { return logsErrors_; }
    void setLogsErrors(bool on) { logsErrors_ = on; }
    bool crashOnErrors() const { return crashOnErrors_; }
    void setCrashOnErrors(bool on) { crashOnErrors_ = on; }
    bool traceExecution() const { return traceExecution_; }
    void setTraceExecution(bool on) { traceExecution_ = on; }
    bool checkedOut() const { return checkedOut_; }
    void setCheckedOut(bool on) { checkedOut_ = on; }
    bool shouldCacheStatements() const { return cachedStatements_.has_value(); }
    void setShouldCacheStatements(bool on);
    std::size_t cachedStatementCount() const;
    std::size_t openResultSetCount() const { return openResultSets_.size(); }

    // Query shortcuts: column 0 of the first row; nullopt or 0 when there is no row.
    template <typename... Args>
    requires SQLArguments<Args...> std::optional<std::string> stringForQuery(std::string_view sql,
                                                                             Args&&... args) {
        return firstValue(sql, Arguments{SQLValue(std::forward<Args>(args))...},
                          [](SQLResultSet& rs) { return rs.stringForColumnIndex(0); });
    }
    template <typename... Args>
    requires SQLArguments<Args...>
    int intForQuery(std::string_view sql, Args&&... args) {
        return firstValue(sql, Arguments{SQLValue(std::forward<Args>(args))...},
                          [](SQLResultSet& rs) { return rs.intForColumnIndex(0); });
    }
    template <typename... Args>
    requires SQLArguments<Args...>
    long longForQuery(std::string_view sql, Args&&... args) {
        return firstValue(sql, Arguments{SQLValue(std::forward<Args>(args))...},
                          [](SQLResultSet& rs) { return rs.longForColumnIndex(0); });
    }
    template <typename... Args>
    requires SQLArguments<Args...>
    bool boolForQuery(std::string_view sql, Args&&... args) {
        return firstValue(sql, Arguments{SQLValue(std::forward<Args>(args))...},
                          [](SQLResultSet& rs) { return rs.boolForColumnIndex(0); });
    }
    template <typename... Args>
    requires SQLArguments<Args...>
    double doubleForQuery(std::string_view sql, Args&&... args) {
        return firstValue(sql, Arguments{SQLValue(std::forward<Args>(args))...},
                          [](SQLResultSet& rs) { return rs.doubleForColumnIndex(0); });
    }
    template <typename... Args>
    requires SQLArguments<Args...> std::optional<SQLValue::Blob> dataForQuery(std::string_view sql,
                                                                              Args&&... args) {
        return firstValue(sql, Arguments{SQLValue(std::forward<Args>(args))...},
                          [](SQLResultSet& rs) { return rs.dataForColumnIndex(0); });
    }
    template <typename... Args>
    requires SQLArguments<Args...> std::optional<pf::Date> dateForQuery(std::string_view sql,
                                                                        Args&&... args) {
        return firstValue(sql, Arguments{SQLValue(std::forward<Args>(args))...},
                          [](SQLResultSet& rs) { return rs.dateForColumnIndex(0); });
    }

    // Schema shortcuts (names are bound, never spliced).
    bool tableExists(std::string_view tableName);
    std::shared_ptr<SQLResultSet> getSchema();
    std::shared_ptr<SQLResultSet> getTableSchema(std::string_view tableName);
    bool columnExists(std::string_view columnName, std::string_view tableName);
    // Prepares `sql` without running it; a failure fills `error` (Cocoa domain, SQLite code).
    bool validateSQL(std::string_view sql, pf::Error* error);

    // "SQL text" with `name` as a quoted identifier: "a""b" for a"b.
    static std::string quotedIdentifier(std::string_view name);

  private:
    friend class SQLResultSet;

    std::shared_ptr<SQLResultSet> runQuery(std::string_view sql, const Arguments* arguments,
                                           const ParameterDictionary* parameters);
    bool runUpdate(std::string_view sql, const Arguments* arguments,
                   const ParameterDictionary* parameters, pf::Error* error);
    // Steps an update, waiting out a busy or locked database within the retry time-out.
    int stepUpdate(SQLStatement& statement);
    // Logs a failed step the way the rest of the database layer does.
    void logUpdateFailure(int result, std::string_view sql);
    template <typename Getter>
    auto firstValue(std::string_view sql, const Arguments& arguments, Getter getter)
        -> decltype(getter(std::declval<SQLResultSet&>())) {
        std::shared_ptr<SQLResultSet> rs = executeQuery(sql, arguments);
        if (!rs || !rs->next()) {
            return {};
        }
        auto value = getter(*rs);
        rs->close();
        return value;
    }

    // Takes the cached statement for `sql` or prepares one; nullptr on failure.
    std::shared_ptr<SQLStatement> statementFor(std::string_view sql, const char* method,
                                               pf::Error* error);
    bool bindArguments(SQLStatement& statement, const Arguments* arguments,
                       const ParameterDictionary* parameters, const char* operation);
    void logPreparationError(int code, std::string_view sql) const;
    void warnInUse() const;
    void resultSetDidClose(SQLResultSet* resultSet);
    bool setSavePoint(const char* command, std::string_view name, pf::Error* error);

    // Marks the connection busy for one statement; fails when it already is.
    class ExecutingGuard {
      public:
        explicit ExecutingGuard(const SQLDatabase& db);
        ~ExecutingGuard();
        bool acquired() const { return acquired_; }

      private:
        const SQLDatabase& db_;
        bool acquired_;
    };

    std::optional<std::string> databasePath_;
    sqlite3* db_ = nullptr;
    int openErrorCode_ = SQLITE_OK;
    std::string openErrorMessage_;
    std::unordered_map<SQLResultSet*, std::weak_ptr<SQLResultSet>> openResultSets_;
    std::optional<std::map<std::string, std::shared_ptr<SQLStatement>, std::less<>>>
        cachedStatements_;
    std::vector<std::weak_ptr<SQLStatement>> statements_;  // every statement prepared here
    std::vector<std::unique_ptr<Function>> openFunctions_;
    bool logsErrors_ = false;
    bool crashOnErrors_ = false;
    bool traceExecution_ = false;
    bool checkedOut_ = false;
    bool inTransaction_ = false;
    mutable std::atomic<bool> isExecutingStatement_ = false;
    double busyRetryTimeout_;
};

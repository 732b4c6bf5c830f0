// Thin RAII helpers over one SQLite connection for the store (internal to the store).
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf::detail {

// "name" with inner quotes doubled: the only way a name reaches SQL text.
std::string quoteIdentifier(std::string_view name);

// The user-info key of a store error that holds SQLite's own result code.
inline constexpr const char* kSQLiteErrorDomainKey = "NSSQLiteErrorDomain";

// An error of kSQLiteError carrying SQLite's code and message.
Error sqliteError(sqlite3* db, int code, const std::string& what);
// Whether `error` is SQLite's refusal of a row that breaks a uniqueness constraint.
bool isUniqueConstraintError(const Error& error);

class SQLiteStatement {
  public:
    SQLiteStatement() = default;
    explicit SQLiteStatement(sqlite3_stmt* stmt, bool cached) : stmt_(stmt), cached_(cached) {}
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&& other) noexcept;
    ~SQLiteStatement();

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // Binds parameter `index` (1-based). Dates become doubles, booleans integers, arrays and
    // dictionaries a binary property list.
    // `borrowed`: the caller keeps strings and data alive, unchanged, until the statement is
    // reset or finalized, so SQLite reads them in place instead of copying them.
    bool bind(int index, const Value& value, bool borrowed = false);
    bool bindAll(const std::vector<Value>& values, int first = 1, bool borrowed = false);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Column `index` read as an attribute of type `type`.
    Value column(int index, AttributeType type) const;
    // A column's bytes as data, whatever its type (nil when NULL).
    Value columnData(int index) const;
    // Column `index` as SQLite holds it (no attribute type).
    Value rawColumn(int index) const;
    int64_t columnInt(int index) const { return sqlite3_column_int64(stmt_, index); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    bool cached_ = false;  // reset, not finalized, when done
};

// A connection with a cache of prepared statements. Not thread-safe: the store serialises.
class SQLiteConnection {
  public:
    ~SQLiteConnection();

    bool open(const std::string& path, Error* error);
    void close();
    sqlite3* handle() const { return db_; }

    // Runs statements without results (no bound values).
    bool exec(const std::string& sql, Error* error);
    // A prepared statement; `cache` keeps it for the next use of the same text.
    SQLiteStatement prepare(const std::string& sql, Error* error, bool cache = true);
    // Runs `sql` with `values` bound, reading no rows.
    bool run(const std::string& sql, const std::vector<Value>& values, Error* error);

  private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace pf::detail

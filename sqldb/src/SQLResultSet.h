// SQLResultSet: a cursor over the rows of one query. Rows are read with next(); the
// typed getters read the current row by column index or by (case-insensitive) name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/Date.h"
#include "sqldb/src/SQLStatement.h"
#include "sqldb/src/SQLValue.h"

class SQLDatabase;

class SQLResultSet {
  public:
    // Made by SQLDatabase::executeQuery; `parentDB` is not owned.
    SQLResultSet(std::shared_ptr<SQLStatement> statement, SQLDatabase* parentDB, std::string query);
    ~SQLResultSet();
    SQLResultSet(const SQLResultSet&) = delete;
    SQLResultSet& operator=(const SQLResultSet&) = delete;

    // Steps to the next row: true on a row; false at the end or on an error (the set then
    // closes itself and the connection's lastError tells why).
    bool next();
    // Releases the statement; the set reads nothing afterwards. Safe to call twice.
    void close();
    bool hasAnotherRow() const;
    bool isClosed() const { return statement_ == nullptr; }

    const std::string& query() const { return query_; }
    SQLDatabase* parentDB() const { return parentDB_; }
    const std::shared_ptr<SQLStatement>& statement() const { return statement_; }

    int columnCount() const;
    // -1 (with a logged warning) when no column has that name.
    int columnIndexForName(std::string_view columnName);
    std::optional<std::string> columnNameForIndex(int columnIndex) const;
    bool columnIndexIsNull(int columnIndex) const;
    bool columnIsNull(std::string_view columnName);

    // A null column or a bad index reads as 0 or nullopt.
    int intForColumnIndex(int columnIndex) const;
    int intForColumn(std::string_view columnName);
    long longForColumnIndex(int columnIndex) const;
    long longForColumn(std::string_view columnName);
    long long longLongIntForColumnIndex(int columnIndex) const;
    long long longLongIntForColumn(std::string_view columnName);
    unsigned long long unsignedLongLongIntForColumnIndex(int columnIndex) const;
    unsigned long long unsignedLongLongIntForColumn(std::string_view columnName);
    bool boolForColumnIndex(int columnIndex) const;
    bool boolForColumn(std::string_view columnName);
    double doubleForColumnIndex(int columnIndex) const;
    double doubleForColumn(std::string_view columnName);
    std::optional<std::string> stringForColumnIndex(int columnIndex) const;
    std::optional<std::string> stringForColumn(std::string_view columnName);
    // Reads a double as seconds since 1970-01-01 UTC.
    std::optional<pf::Date> dateForColumnIndex(int columnIndex) const;
    std::optional<pf::Date> dateForColumn(std::string_view columnName);
    std::optional<SQLValue::Blob> dataForColumnIndex(int columnIndex) const;
    std::optional<SQLValue::Blob> dataForColumn(std::string_view columnName);
    // The column's bytes without a copy: valid only until the next step or close.
    std::optional<std::span<const std::uint8_t>> dataNoCopyForColumnIndex(int columnIndex) const;
    // The column's text without a copy (nullptr for null): valid until the next step or close.
    const char* UTF8StringForColumnIndex(int columnIndex) const;
    // Integer, real, blob or text as stored; null as a null value.
    SQLValue objectForColumnIndex(int columnIndex) const;
    SQLValue objectForColumn(std::string_view columnName);

    // Column name -> value of the current row; nullopt (logged) when the row has no columns.
    std::optional<std::map<std::string, SQLValue>> resultDictionary() const;

  private:
    friend class SQLDatabase;
    // The connection closes: forget it before this set closes.
    void detachFromDatabase() { parentDB_ = nullptr; }
    bool validColumn(int columnIndex) const;

    std::shared_ptr<SQLStatement> statement_;
    SQLDatabase* parentDB_;
    std::string query_;
    std::optional<std::unordered_map<std::string, int>> columnNameToIndexMap_;
    int lastStepResult_ = SQLITE_OK;
};

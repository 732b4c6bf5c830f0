// SQLStatement: one prepared SQLite statement, its SQL text and how often it ran.
// Closing finalizes it exactly once; the connection closes every statement it made.
#pragma once

#include <sqlite3.h>

#include <string>

class SQLStatement {
  public:
    SQLStatement(sqlite3_stmt* statement, std::string query);
    ~SQLStatement();
    SQLStatement(const SQLStatement&) = delete;
    SQLStatement& operator=(const SQLStatement&) = delete;

    sqlite3_stmt* statement() const { return statement_; }
    const std::string& query() const { return query_; }
    long useCount() const { return useCount_; }
    void incrementUseCount() { ++useCount_; }

    // A cached statement is in use while an open result set steps through it.
    bool inUse() const { return inUse_; }
    void setInUse(bool inUse) { inUse_ = inUse; }

    // Finalizes the statement; later calls do nothing. Returns SQLite's answer.
    int close();
    // Resets the statement and clears its bindings so that it can run again.
    int reset();

    // "<SQLStatement: 0x...> 3 hit(s) for query SELECT ..."
    std::string description() const;

  private:
    sqlite3_stmt* statement_;
    std::string query_;
    long useCount_ = 0;
    bool inUse_ = false;
};

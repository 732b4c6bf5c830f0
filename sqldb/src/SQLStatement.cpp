/*
 * Ends or rewinds a prepared statement. After close the pointer is null, and both close and reset
 * then answer SQLITE_OK without touching SQLite.
 */
#include "sqldb/src/SQLStatement.h"

#include <cstdio>

SQLStatement::SQLStatement(sqlite3_stmt* statement, std::string query)
    : statement_(statement), query_(std::move(query)) {}

SQLStatement::~SQLStatement() {
    close();
}

int SQLStatement::close() {
    if (statement_ == nullptr) {
        return SQLITE_OK;
    }
    sqlite3_stmt* statement = statement_;
    statement_ = nullptr;
    inUse_ = false;
    return sqlite3_finalize(statement);
}

int SQLStatement::reset() {
    if (statement_ == nullptr) {
        return SQLITE_OK;
    }
    // Resetting keeps the bound values, so they are cleared separately. The result returned is the
    // reset's, which repeats the error of a failed last step.
    int result = sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return result;
}

std::string SQLStatement::description() const {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "<SQLStatement: %p> %ld hit(s) for query ",
                  static_cast<const void*>(this), useCount_);
    return prefix + query_;
}

// Schema shortcuts of SQLDatabase.
#include <algorithm>
#include <cctype>

#include "sqldb/src/SQLBusyRetry.h"
#include "sqldb/src/SQLDatabase.h"
#include "sqldb/src/SQLLowercase.h"

#include "platform/foundation/Log.h"

using sqldb_detail::lowercased;

// Looks only at rows of type 'table' in sqlite_master, so a view or a temporary table gives false,
// and so does a query that fails. Both sides are lowercased: "Users" is bound as "users" and
// matches a table created as USERS.
bool SQLDatabase::tableExists(std::string_view tableName) {
    std::shared_ptr<SQLResultSet> rs =
        executeQuery("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?",
                     lowercased(tableName));
    if (!rs) {
        return false;
    }
    bool exists = rs->next();
    // At most one row was stepped, so the read may still be open; closing resets the statement.
    rs->close();
    return exists;
}

// Merges the main and temporary schemas. Rows of one table stay together, and the descending type
// order puts its triggers before the table row and its indexes after it.
std::shared_ptr<SQLResultSet> SQLDatabase::getSchema() {
    return executeQuery(
        "SELECT type, name, tbl_name, rootpage, sql FROM (SELECT * FROM sqlite_master UNION "
        "ALL SELECT * FROM sqlite_temp_master) WHERE type != 'meta' AND name NOT LIKE "
        "'sqlite_%' ORDER BY tbl_name, type DESC, name");
}

std::shared_ptr<SQLResultSet> SQLDatabase::getTableSchema(std::string_view tableName) {
    // The table-valued form of the pragma takes the name as a bound value.
    return executeQuery("SELECT * FROM pragma_table_info(?)", std::string(tableName));
}

bool SQLDatabase::columnExists(std::string_view columnName, std::string_view tableName) {
    std::shared_ptr<SQLResultSet> rs = getTableSchema(tableName);
    if (!rs) {
        return false;
    }
    std::string wanted = lowercased(columnName);
    bool found = false;
    while (rs->next()) {
        std::optional<std::string> name = rs->stringForColumn("name");
        if (name && lowercased(*name) == wanted) {
            found = true;
            break;
        }
    }
    rs->close();
    return found;
}

// Compiles the text without stepping it, so nothing is executed. No tail pointer is requested, so
// only the first statement is checked: "select 1; selec" passes.
bool SQLDatabase::validateSQL(std::string_view sql, pf::Error* error) {
    if (!databaseExists()) {
        return pf::setError(error, lastError());
    }
    SQLBusyRetry retry(busyRetryTimeout_);
    for (;;) {
        sqlite3_stmt* statement = nullptr;
        int result =
            sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
        // Finalized on every pass, so a retry leaks nothing; after a failed prepare the pointer is
        // null and this does nothing.
        sqlite3_finalize(statement);
        if ((result == SQLITE_BUSY || result == SQLITE_LOCKED) && retry.waitAndRetry()) {
            continue;
        }
        if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
            pf::log("Database busy");
        }
        if (result == SQLITE_OK) {
            return true;
        }
        pf::Error failure;
        failure.domain = pf::kCocoaErrorDomain;
        failure.code = result;
        failure.localizedDescription = lastErrorMessage();
        return pf::setError(error, failure);
    }
}

/*
 * Steps through the rows of one prepared SQLite statement and converts the current row's columns
 * to C++ values. next() must return true before columns are read; it closes the set itself at the
 * end of the rows or on a step error. The typed getters by name turn the name into an index and
 * pass it to the getter by index, where an unknown name or a closed set reads like NULL. Closing
 * resets the statement and tells the parent database, after which the set cannot be restarted.
 */
#include "sqldb/src/SQLResultSet.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Log.h"
#include "sqldb/src/SQLBusyRetry.h"
#include "sqldb/src/SQLDatabase.h"
#include "sqldb/src/SQLLowercase.h"

using sqldb_detail::lowercased;

// The parent is held as a plain pointer and not kept alive by this object; close() clears it.
SQLResultSet::SQLResultSet(std::shared_ptr<SQLStatement> statement, SQLDatabase* parentDB,
                           std::string query)
    : statement_(std::move(statement)), parentDB_(parentDB), query_(std::move(query)) {}

SQLResultSet::~SQLResultSet() {
    close();
}

// Can be called repeatedly, by the caller, by next() and by the destructor: each half runs only
// while its pointer is set.
void SQLResultSet::close() {
    if (statement_) {
        // Resetting ends the read, so the statement holds no lock or snapshot afterwards.
        statement_->reset();
        // Comes after the reset, so the statement is no longer in the middle of a read when it is
        // marked as not in use.
        statement_->setInUse(false);
        statement_.reset();
    }
    if (parentDB_) {
        SQLDatabase* parent = parentDB_;
        // Cleared before the call, so a close() made from within resultSetDidClose finds nothing
        // left to do and the parent is told once.
        parentDB_ = nullptr;
        parent->resultSetDidClose(this);
    }
}

bool SQLResultSet::next() {
    if (!statement_ || statement_->statement() == nullptr || !parentDB_) {
        return false;
    }
    // Held to the end of the method, so the step, the retries and the closing all count as one use
    // of the connection.
    SQLDatabase::ExecutingGuard guard(*parentDB_);
    if (!guard.acquired()) {
        parentDB_->warnInUse();
        return false;
    }
    SQLBusyRetry retry(parentDB_->busyRetryTimeout());
    int result;
    for (;;) {
        result = sqlite3_step(statement_->statement());
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED) {
            break;
        }
        if (result == SQLITE_LOCKED) {
            // A locked statement is reset before it is stepped again. sqlite3_reset repeats the
            // error of the last step, so SQLITE_LOCKED is the expected answer and anything else is
            // logged.
            int reset = sqlite3_reset(statement_->statement());
            if (reset != SQLITE_LOCKED) {
                pf::log("Unexpected result from sqlite3_reset (%d) rs", reset);
            }
        }
        if (!retry.waitAndRetry()) {
            const std::optional<std::string>& path = parentDB_->databasePath();
            pf::log("%s:%d Database busy (%s)", "next", __LINE__,
                    path ? path->c_str() : "(memory)");
            pf::log("Database busy");
            // Leaves the loop with the busy or locked code still in result, which then ends the
            // set like other failures. The later branches leave out both codes because they are
            // logged here.
            break;
        }
    }
    // Stored before close(), so hasAnotherRow() still answers once the statement is gone.
    lastStepResult_ = result;
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result != SQLITE_DONE) {
        sqlite3* db = parentDB_->sqliteHandle();
        if (result == SQLITE_ERROR) {
            pf::log("Error calling sqlite3_step (%d: %s) rs", result, sqlite3_errmsg(db));
        } else if (result != SQLITE_BUSY && result != SQLITE_LOCKED) {
            pf::log("Unknown error calling sqlite3_step (%d: %s) rs", result, sqlite3_errmsg(db));
        }
    }
    // Reached on the normal end as well as on errors, and both return false, so a caller cannot
    // tell them apart by the return value.
    close();
    return false;
}

// Tells whether the last step delivered a row, not whether one follows. With two rows it is true
// after the first and second next() and false after the third.
bool SQLResultSet::hasAnotherRow() const {
    return lastStepResult_ == SQLITE_ROW;
}

int SQLResultSet::columnCount() const {
    return statement_ ? sqlite3_column_count(statement_->statement()) : 0;
}

// The map is built on the first lookup and kept. Keys are lowercased, and emplace keeps the first
// of equal names: for "select 1 as id, 2 as ID", both "id" and "ID" give index 0. A miss gives -1,
// which the getters by index treat as NULL.
int SQLResultSet::columnIndexForName(std::string_view columnName) {
    if (!columnNameToIndexMap_) {
        columnNameToIndexMap_.emplace();
        int count = columnCount();
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(statement_->statement(), i);
            if (name) {
                columnNameToIndexMap_->emplace(lowercased(name), i);
            }
        }
    }
    auto found = columnNameToIndexMap_->find(lowercased(columnName));
    if (found != columnNameToIndexMap_->end()) {
        return found->second;
    }
    pf::log("Warning: I could not find the column named '%.*s'.",
            static_cast<int>(columnName.size()), columnName.data());
    return -1;
}

// Guards the SQLite column calls against a closed set and an index outside 0 to columnCount() - 1.
// It doesn't check that a row is current.
bool SQLResultSet::validColumn(int columnIndex) const {
    return statement_ && statement_->statement() && columnIndex >= 0 && columnIndex < columnCount();
}

std::optional<std::string> SQLResultSet::columnNameForIndex(int columnIndex) const {
    if (!validColumn(columnIndex)) {
        return std::nullopt;
    }
    const char* name = sqlite3_column_name(statement_->statement(), columnIndex);
    return name ? std::optional<std::string>(name) : std::nullopt;
}

// An invalid column counts as NULL, so the getters need just this one test before they touch the
// statement.
bool SQLResultSet::columnIndexIsNull(int columnIndex) const {
    return !validColumn(columnIndex) ||
           sqlite3_column_type(statement_->statement(), columnIndex) == SQLITE_NULL;
}

bool SQLResultSet::columnIsNull(std::string_view columnName) {
    return columnIndexIsNull(columnIndexForName(columnName));
}

long long SQLResultSet::longLongIntForColumnIndex(int columnIndex) const {
    if (columnIndexIsNull(columnIndex)) {
        return 0;
    }
    return sqlite3_column_int64(statement_->statement(), columnIndex);
}

int SQLResultSet::intForColumnIndex(int columnIndex) const {
    if (columnIndexIsNull(columnIndex)) {
        return 0;
    }
    // SQLite returns the low 32 bits of a larger integer: 4294967297 reads as 1. Use the long long
    // getter for wide values.
    return sqlite3_column_int(statement_->statement(), columnIndex);
}

long SQLResultSet::longForColumnIndex(int columnIndex) const {
    return static_cast<long>(longLongIntForColumnIndex(columnIndex));
}

unsigned long long SQLResultSet::unsignedLongLongIntForColumnIndex(int columnIndex) const {
    // The cast keeps the 64 bits, so a stored -1 comes back as 18446744073709551615.
    return static_cast<unsigned long long>(longLongIntForColumnIndex(columnIndex));
}

bool SQLResultSet::boolForColumnIndex(int columnIndex) const {
    // Goes through the integer conversion: the text "2" is true, while 0.5 is cut to 0 and gives
    // false.
    return intForColumnIndex(columnIndex) != 0;
}

double SQLResultSet::doubleForColumnIndex(int columnIndex) const {
    if (columnIndexIsNull(columnIndex)) {
        return 0;
    }
    return sqlite3_column_double(statement_->statement(), columnIndex);
}

// The pointer belongs to SQLite and lasts only until the next step, the closing of the set or a
// type conversion of the same column. Copy the text to keep it longer.
const char* SQLResultSet::UTF8StringForColumnIndex(int columnIndex) const {
    if (columnIndexIsNull(columnIndex)) {
        return nullptr;
    }
    return reinterpret_cast<const char*>(sqlite3_column_text(statement_->statement(), columnIndex));
}

std::optional<std::string> SQLResultSet::stringForColumnIndex(int columnIndex) const {
    const char* text = UTF8StringForColumnIndex(columnIndex);
    if (text == nullptr) {
        return std::nullopt;
    }
    // Text may hold NUL characters: take the byte count, not the C string.
    int length = sqlite3_column_bytes(statement_->statement(), columnIndex);
    // The length is asked for after the text, so it counts the bytes of the UTF-8 form just
    // produced. A value of 'a', NUL, 'b' gives three bytes.
    return std::string(text, static_cast<std::size_t>(length));
}

std::optional<pf::Date> SQLResultSet::dateForColumnIndex(int columnIndex) const {
    if (columnIndexIsNull(columnIndex)) {
        return std::nullopt;
    }
    // The number is read as seconds since 1970, fractions included. NULL was handled above, so a
    // stored 0 is a real date and not a missing one.
    return pf::Date::fromUnixTime(doubleForColumnIndex(columnIndex));
}

std::optional<std::span<const std::uint8_t>> SQLResultSet::dataNoCopyForColumnIndex(
    int columnIndex) const {
    if (columnIndexIsNull(columnIndex)) {
        return std::nullopt;
    }
    sqlite3_stmt* statement = statement_->statement();
    // The blob is fetched before its size, so the size belongs to the form returned. An empty blob
    // may give a null pointer with length 0, which becomes an empty span rather than nullopt. The
    // span points into SQLite's memory and ends with the next step or close.
    const void* bytes = sqlite3_column_blob(statement, columnIndex);
    int length = sqlite3_column_bytes(statement, columnIndex);
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes),
                                         static_cast<std::size_t>(length));
}

std::optional<SQLValue::Blob> SQLResultSet::dataForColumnIndex(int columnIndex) const {
    std::optional<std::span<const std::uint8_t>> bytes = dataNoCopyForColumnIndex(columnIndex);
    if (!bytes) {
        return std::nullopt;
    }
    // Copies the bytes, so the result outlives the row.
    return SQLValue::Blob(bytes->begin(), bytes->end());
}

SQLValue SQLResultSet::objectForColumnIndex(int columnIndex) const {
    if (columnIndexIsNull(columnIndex)) {
        return SQLValue();
    }
    // Chooses by the type of this stored value, not the column's declared type, so rows may
    // differ. The type is read before any conversion, because SQLite leaves it undefined
    // afterwards. With NULL already returned, default means text.
    switch (sqlite3_column_type(statement_->statement(), columnIndex)) {
        case SQLITE_INTEGER:
            return SQLValue(longLongIntForColumnIndex(columnIndex));
        case SQLITE_FLOAT:
            return SQLValue(doubleForColumnIndex(columnIndex));
        case SQLITE_BLOB:
            return SQLValue(*dataForColumnIndex(columnIndex));
        default:
            return SQLValue(*stringForColumnIndex(columnIndex));
    }
}

std::optional<std::map<std::string, SQLValue>> SQLResultSet::resultDictionary() const {
    // sqlite3_data_count is 0 when no row is current, whereas columnCount() is also positive
    // before the first step. This stops a dictionary from being built without a row.
    int count = statement_ ? sqlite3_data_count(statement_->statement()) : 0;
    if (count <= 0) {
        pf::log("Warning: There seem to be no columns in this set.");
        return std::nullopt;
    }
    std::map<std::string, SQLValue> row;
    for (int i = 0; i < columnCount(); ++i) {
        // Keys keep their spelling, so "id" and "ID" are separate entries here, unlike in lookups
        // by name. Of exactly equal names the first column wins, and the map sorts by name, not by
        // column order.
        row.emplace(*columnNameForIndex(i), objectForColumnIndex(i));
    }
    return row;
}

// An unknown name becomes -1 and reads as 0, the same as NULL or a stored 0; use columnIsNull() to
// tell a stored 0 from the other two.
int SQLResultSet::intForColumn(std::string_view name) {
    return intForColumnIndex(columnIndexForName(name));
}
long SQLResultSet::longForColumn(std::string_view name) {
    return longForColumnIndex(columnIndexForName(name));
}
long long SQLResultSet::longLongIntForColumn(std::string_view name) {
    return longLongIntForColumnIndex(columnIndexForName(name));
}
unsigned long long SQLResultSet::unsignedLongLongIntForColumn(std::string_view name) {
    return unsignedLongLongIntForColumnIndex(columnIndexForName(name));
}
bool SQLResultSet::boolForColumn(std::string_view name) {
    return boolForColumnIndex(columnIndexForName(name));
}
double SQLResultSet::doubleForColumn(std::string_view name) {
    return doubleForColumnIndex(columnIndexForName(name));
}
// Gives nullopt for NULL and for an unknown name, but an empty string for stored empty text.
std::optional<std::string> SQLResultSet::stringForColumn(std::string_view name) {
    return stringForColumnIndex(columnIndexForName(name));
}
std::optional<pf::Date> SQLResultSet::dateForColumn(std::string_view name) {
    return dateForColumnIndex(columnIndexForName(name));
}
std::optional<SQLValue::Blob> SQLResultSet::dataForColumn(std::string_view name) {
    return dataForColumnIndex(columnIndexForName(name));
}
SQLValue SQLResultSet::objectForColumn(std::string_view name) {
    return objectForColumnIndex(columnIndexForName(name));
}

/*
 * Wraps the SQLite C API for the object store, turning `Value` objects into bound parameters and
 * result columns back into `Value` objects. A connection opens the database, registers two SQL
 * functions that let queries use in-memory comparison and string-set membership, and hands out
 * statements, keeping some in a cache keyed by SQL text. A statement is prepared, bound, stepped
 * and read in that order, and its destructor either finalizes it or resets it for reuse. Cached
 * handles belong to the connection, so statements made from them must be gone before it closes.
 * Failures carry the SQLite result code in the error's user info, where later checks find it.
 */
#include "platform/coredata/internal/SQLiteStatement.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/coredata/Comparison.h"
#include "platform/coredata/CoreDataErrors.h"
#include "platform/coredata/internal/StoreTypes.h"
#include "platform/foundation/DatabaseFiles.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace pf::detail {

// Doubling each inner quote is SQL's escape inside a quoted identifier: a"b becomes "a""b".
std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + "\"";
}

// The message is the connection's most recent error, so call this before any other SQLite call on
// `db` can replace it. Without a connection, the generic text for `code` is used.
Error sqliteError(sqlite3* db, int code, const std::string& what) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    Error e = coreDataError(kSQLiteError, what, message);
    e.userInfo[kSQLiteErrorDomainKey] = Value(static_cast<int64_t>(code));
    return e;
}

// Matches the extended code only, which is why `open` turns extended result codes on; with plain
// codes every constraint failure would look alike. A primary key conflict has its own extended
// code and does not match.
bool isUniqueConstraintError(const Error& error) {
    auto it = error.userInfo.find(kSQLiteErrorDomainKey);
    return it != error.userInfo.end() && it->second.integer() == SQLITE_CONSTRAINT_UNIQUE;
}

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : stmt_(other.stmt_), cached_(other.cached_) {
    // Emptying the source leaves one owner, so its destructor does not reset or finalize the
    // handle that just moved.
    other.stmt_ = nullptr;
}

SQLiteStatement& SQLiteStatement::operator=(SQLiteStatement&& other) noexcept {
    if (this != &other) {
        this->~SQLiteStatement();
        stmt_ = other.stmt_;
        cached_ = other.cached_;
        other.stmt_ = nullptr;
    }
    return *this;
}

SQLiteStatement::~SQLiteStatement() {
    if (!stmt_) {
        return;
    }
    // A cached handle stays compiled for the next `prepare` of the same text. The reset ends the
    // current run, and clearing the bindings drops any pointers to borrowed bytes, so the next
    // user starts with every parameter null.
    if (cached_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
}

// Parameter indexes start at 1. With `borrowed`, SQLite keeps a pointer to the string or data
// bytes instead of copying them, so the caller must keep `value` alive and unchanged until the
// parameter is bound again or the statement is destroyed.
bool SQLiteStatement::bind(int index, const Value& value, bool borrowed) {
    int rc = SQLITE_OK;
    const auto lifetime = borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT;
    switch (value.type()) {
        case Value::Type::Null:
            rc = sqlite3_bind_null(stmt_, index);
            break;
        case Value::Type::Bool:
            rc = sqlite3_bind_int64(stmt_, index, *value.boolean() ? 1 : 0);
            break;
        case Value::Type::Integer:
            rc = sqlite3_bind_int64(stmt_, index, *value.integer());
            break;
        case Value::Type::Real:
            rc = sqlite3_bind_double(stmt_, index, *value.real());
            break;
        case Value::Type::Uid:
            rc = sqlite3_bind_int64(stmt_, index, static_cast<int64_t>(value.uid()->index));
            break;
        // Stored as seconds from the reference date in a real column; `column` with the Date type
        // rebuilds the date from the same number.
        case Value::Type::Date:
            rc = sqlite3_bind_double(stmt_, index, value.date()->timeIntervalSinceReferenceDate());
            break;
        case Value::Type::String: {
            const std::string& s = *value.string();
            rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), lifetime, SQLITE_UTF8);
            break;
        }
        case Value::Type::Data: {
            const Value::Data& d = *value.data();
            rc = sqlite3_bind_blob64(stmt_, index, d.data(), d.size(), lifetime);
            break;
        }
        case Value::Type::Array:
        case Value::Type::Dictionary: {
            // Binary property lists keep reals and dates bit for bit.
            Error failure;
            std::optional<Value::Data> blob = PropertyList::writeBinary(value, &failure);
            if (!blob) {
                // One value the property-list writer cannot hold (a date outside its range, a
                // string with a NUL) must not fail every later save of its context.
                log("Object store: a transformable value is saved as nil: %s",
                    failure.debugDescription().c_str());
                // The null bind sets `rc`, so a value that could not be encoded still counts as
                // bound and the caller carries on.
                rc = sqlite3_bind_null(stmt_, index);
                break;
            }
            // Copied whatever `borrowed` says, because `blob` is a local that dies at the end of
            // this case, before the statement is stepped.
            rc = sqlite3_bind_blob64(stmt_, index, blob->data(), blob->size(), SQLITE_TRANSIENT);
            break;
        }
    }
    return rc == SQLITE_OK;
}

// Values go to consecutive parameters: with `first` 1, three values fill parameters 1, 2 and 3. It
// stops at the first failure, leaving the earlier ones bound.
bool SQLiteStatement::bindAll(const std::vector<Value>& values, int first, bool borrowed) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (!bind(first + static_cast<int>(i), values[i], borrowed)) {
            return false;
        }
    }
    return true;
}

int SQLiteStatement::step() {
    return sqlite3_step(stmt_);
}

// Goes by how SQLite stored the value, not by an attribute type, so a bool bound as 1 comes back
// as integer 1 and a date as a real.
Value SQLiteStatement::rawColumn(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_INTEGER:
            return Value(static_cast<int64_t>(sqlite3_column_int64(stmt_, index)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(stmt_, index));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
            // The length comes from SQLite rather than from a terminator, and is asked for after
            // the text call, since fetching text may convert the value and change its byte count.
            return Value(
                std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, index))));
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
            int n = sqlite3_column_bytes(stmt_, index);
            return Value(Value::Data(bytes, bytes + n));
        }
        default:
            return Value();
    }
}

// Returns the stored bytes undecoded, so the property-list parsing can be left to
// `decodeStoredValue` when the value is needed.
Value SQLiteStatement::columnData(int index) const {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) {
        return Value();
    }
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
    int n = sqlite3_column_bytes(stmt_, index);
    return Value(Value::Data(bytes, bytes + n));
}

Value decodeStoredValue(const Value& stored) {
    const Value::Data* data = stored.data();
    if (!data) {
        return Value();
    }
    // An unreadable blob reads as nil rather than failing the whole fetch.
    std::optional<Value> v = PropertyList::read(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    return v ? std::move(*v) : Value();
}

// Each set bit marks a value still held as raw bytes. Clearing the bit after decoding matters: a
// second pass would hand an already decoded value to `decodeStoredValue`, which returns nil for
// anything but data. The loop ends once no bits remain; with bits for columns 1 and 3 it stops
// after column 3.
void decodeAll(std::vector<Value>& values, LazyColumnMask& undecoded) {
    for (size_t i = 0; undecoded && i < values.size(); ++i) {
        if (undecoded & lazyColumnBit(i)) {
            values[i] = decodeStoredValue(values[i]);
            undecoded &= ~lazyColumnBit(i);
        }
    }
}

// Here the attribute type picks the conversion, so an integer 3 read as Double gives 3.0. Null is
// tested first because SQLite's numeric readers return 0 for it, which would turn a missing value
// into a real zero or false.
Value SQLiteStatement::column(int index, AttributeType type) const {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) {
        return Value();
    }
    switch (type) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            return Value(static_cast<int64_t>(sqlite3_column_int64(stmt_, index)));
        case AttributeType::Double:
            return Value(sqlite3_column_double(stmt_, index));
        case AttributeType::Boolean:
            return Value(sqlite3_column_int64(stmt_, index) != 0);
        case AttributeType::Date:
            return Value(Date(sqlite3_column_double(stmt_, index)));
        case AttributeType::String: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
            return Value(
                std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, index))));
        }
        case AttributeType::Transformable: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
            int n = sqlite3_column_bytes(stmt_, index);
            // An unreadable blob reads as nil rather than failing the whole fetch.
            std::optional<Value> v =
                PropertyList::read(std::string_view(bytes, static_cast<size_t>(n)));
            return v ? std::move(*v) : Value();
        }
    }
    return Value();
}

SQLiteConnection::~SQLiteConnection() {
    close();
}

namespace {

// Copies a function argument out of SQLite's memory by storage class, as `rawColumn` does for
// result columns.
Value argumentValue(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return Value(static_cast<int64_t>(sqlite3_value_int64(v)));
        case SQLITE_FLOAT:
            return Value(sqlite3_value_double(v));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
            return Value(std::string(text, static_cast<size_t>(sqlite3_value_bytes(v))));
        }
        case SQLITE_NULL:
            return Value();
        default: {
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(v));
            int n = sqlite3_value_bytes(v);
            return Value(Value::Data(bytes, bytes + n));
        }
    }
}

// pf_compare(operator, options, lhs, rhs): the in-memory comparison, so string operators and
// modifiers mean exactly the same in SQL.
void compareFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The operator and options travel through SQL as the integers behind their enum and flags, so
    // the SQL must be written with the same numbers.
    auto op = static_cast<ComparisonOperator>(sqlite3_value_int(argv[0]));
    auto options = static_cast<unsigned>(sqlite3_value_int(argv[1]));
    bool result = evaluateComparison(op, options, argumentValue(argv[2]), argumentValue(argv[3]));
    sqlite3_result_int(ctx, result ? 1 : 0);
}

// The strings of an encoded list, as an open-addressing hash set over the list's bytes where
// SQLite holds them (the bound value outlives the statement's run, and with it the set): a
// slot holds one more than the offset of a string's length prefix (0: free), so a probe
// touches one small array rather than a node per string.
class StringSet {
  public:
    // Walks the list twice, first to count and then to insert, so the table is sized once and
    // never rehashed. A null or empty list leaves 16 free slots, and every lookup fails.
    explicit StringSet(sqlite3_value* list)
        : bytes_(static_cast<const char*>(sqlite3_value_blob(list))),
          size_(bytes_ ? static_cast<size_t>(sqlite3_value_bytes(list)) : 0) {
        size_t count = 0;
        forEachMember([&](uint32_t) { ++count; });
        size_t capacity = 16;
        // Keeps the capacity a power of two, as the mask in `slot` needs, and at least twice the
        // count, so a free slot always ends a probe. For 20 strings it goes from 16 to 32 to 64,
        // since 32 is below 40.
        while (capacity < count * 2) {
            capacity *= 2;
        }
        slots_.assign(capacity, 0);
        forEachMember([&](uint32_t member) {
            uint32_t& s = slots_[slot(stringAt(member))];
            // A duplicate finds the slot of its first occurrence, which stays as it is.
            if (s == 0) {
                s = member;
            }
        });
    }

    bool contains(std::string_view s) const { return slots_[slot(s)] != 0; }

  private:
    // Each entry is a 4-byte length in native byte order followed by that many bytes, with no
    // padding. For "ab" and "c" the entries start at offsets 0 and 6, so the visitor receives 1
    // and 7, and the walk ends at 11.
    template <typename Visit>
    void forEachMember(Visit&& visit) const {
        size_t at = 0;
        uint32_t n = 0;
        while (at + sizeof n <= size_) {
            // Copied rather than read through a cast pointer, because entries follow one another
            // at unaligned offsets.
            std::memcpy(&n, bytes_ + at, sizeof n);
            // The loop condition guarantees that the subtraction cannot wrap, and comparing this
            // way avoids overflow in `at + n`. An entry running past the end stops the walk,
            // keeping those before it.
            if (n > size_ - at - sizeof n) {
                break;
            }
            visit(static_cast<uint32_t>(at + 1));
            at += sizeof n + n;
        }
    }

    std::string_view stringAt(uint32_t member) const {
        const char* at = bytes_ + member - 1;
        uint32_t n;
        std::memcpy(&n, at, sizeof n);
        return std::string_view(at + sizeof n, n);
    }

    // The slot holding `s`, or the free slot where it would go.
    size_t slot(std::string_view s) const {
        size_t mask = slots_.size() - 1;
        // Linear probing: the hash picks a start and the mask wraps the index, so with 16 slots 15
        // is followed by 0.
        for (size_t i = std::hash<std::string_view>()(s) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0 || stringAt(slots_[i]) == s) {
                return i;
            }
        }
    }

    // Must stay declared before `size_`: members initialise in declaration order, and `size_`
    // tests this pointer.
    const char* bytes_;
    size_t size_;
    std::vector<uint32_t> slots_;
};

// pf_in_strings(value, list): whether a text value is one of the list's strings (0 for null
// and other types, as the SQL IN of a text column against strings). The set is built on the
// first row and kept with the statement while the list stays bound.
void inStringsFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // SQLite keeps auxiliary data per argument, here the list at position 1. It is null on the
    // first row and may be dropped later, in which case the set is simply built again.
    auto* kept = static_cast<StringSet*>(sqlite3_get_auxdata(ctx, 1));
    std::unique_ptr<StringSet> fresh;
    if (!kept) {
        fresh = std::make_unique<StringSet>(argv[1]);
    }
    const StringSet& set = kept ? *kept : *fresh;
    bool found = false;
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        found =
            set.contains(std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(argv[0]))));
    }
    sqlite3_result_int(ctx, found ? 1 : 0);
    if (fresh) {
        // SQLite may free it at once: it is not used after this.
        sqlite3_set_auxdata(ctx, 1, fresh.release(),
                            [](void* p) { delete static_cast<StringSet*>(p); });
    }
}

}  // namespace

bool SQLiteConnection::open(const std::string& path, Error* error) {
    // Memory statistics take one process-wide lock per allocation that the store's threads
    // fight over, and nothing reads them; this only works before SQLite initialises.
    static const int memoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)memoryStatistics;
    // The coordinator serialises every use of its connection under its own lock, so the
    // connection's own per-call locking would only add cost to each column read.
    int rc =
        sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // Built before `close`, which releases the connection the message is read from. The close
        // is needed because SQLite usually returns a handle even when opening fails.
        Error e = sqliteError(db_, rc, "Unable to open the store at " + path);
        close();
        return setError(error, e);
    }
    DatabaseFiles::makePrivate(path);
    sqlite3_extended_result_codes(db_, 1);
    // Waits up to 10 seconds on a lock held by another connection before a statement reports busy.
    sqlite3_busy_timeout(db_, 10000);
    // Functions are registered per connection, so SQL using them runs only on connections opened
    // here. The deterministic flag promises that equal arguments give equal results, which SQLite
    // relies on when it reuses a result.
    rc = sqlite3_create_function_v2(db_, "pf_compare", 4,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    compareFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function_v2(db_, "pf_in_strings", 2,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                        nullptr, inStringsFunction, nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        Error e = sqliteError(db_, rc, "Unable to prepare the store connection");
        close();
        return setError(error, e);
    }
    return true;
}

// Statements are finalized first, because `sqlite3_close_v2` keeps the connection alive while any
// remain. A `SQLiteStatement` over a cached handle must already be destroyed, since its destructor
// would touch the finalized handle. A second call finds nothing to do.
void SQLiteConnection::close() {
    for (auto& [sql, stmt] : cache_) {
        sqlite3_finalize(stmt);
    }
    cache_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// Runs every statement in `sql` in turn, stopping at the first failure; rows are discarded and
// there is no way to bind values.
bool SQLiteConnection::exec(const std::string& sql, Error* error) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        // SQLite allocated the message, so it is released with SQLite's own free once `text` holds
        // a copy.
        sqlite3_free(message);
        Error e = coreDataError(kSQLiteError, "Store statement failed", text);
        e.userInfo[kSQLiteErrorDomainKey] = Value(static_cast<int64_t>(rc));
        return setError(error, e);
    }
    return true;
}

// The cache key is the exact SQL text, and entries stay until `close`, so varying values belong in
// parameters rather than in the text. Two live statements for one cached text would share a cursor
// and bindings, so finish with one before asking for the next. On failure the result is empty,
// which `run` tests for.
SQLiteStatement SQLiteConnection::prepare(const std::string& sql, Error* error, bool cache) {
    if (cache) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) {
            return SQLiteStatement(it->second, true);
        }
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        setError(error, sqliteError(db_, rc, "Unable to prepare a store statement"));
        return SQLiteStatement();
    }
    if (cache) {
        cache_[sql] = stmt;
    }
    return SQLiteStatement(stmt, cache);
}

bool SQLiteConnection::run(const std::string& sql, const std::vector<Value>& values, Error* error) {
    SQLiteStatement stmt = prepare(sql, error);
    if (!stmt) {
        return false;
    }
    if (!stmt.bindAll(values)) {
        return setError(error, coreDataError(kSQLiteError, "Unable to bind a store value"));
    }
    int rc = stmt.step();
    // A row counts as success too, but only one step is taken and the row is dropped, so this
    // suits statements whose work is done by the first step.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        return setError(error, sqliteError(db_, rc, "Store statement failed"));
    }
    return true;
}

}  // namespace pf::detail

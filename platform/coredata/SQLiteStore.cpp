// SQLiteStore: opening, reading and saving one store file.
#include "platform/coredata/internal/SQLiteStore.h"

#include <algorithm>
#include <unordered_set>

#include "platform/coredata/CoreDataErrors.h"
#include "platform/coredata/internal/ObjectIDImpl.h"
#include "platform/coredata/internal/PredicateSQL.h"
#include "platform/coredata/internal/SnapshotOrder.h"
#include "platform/coredata/internal/StoreSaveWriter.h"
#include "platform/coredata/internal/StoreSchema.h"
#include "platform/foundation/UUID.h"

namespace pf::detail {

namespace {

// A fetch statement prepared uncached (fetch SQL varies) with its values bound; empty on failure.
SQLiteStatement prepareFetch(SQLiteConnection& db, const std::string& sql,
                             const std::vector<Value>& bindings, Error* error) {
    SQLiteStatement stmt = db.prepare(sql, error, false);
    // Every caller keeps its bindings until the statement is gone: a long identifier list is
    // read where it lies rather than copied.
    if (stmt && !stmt.bindAll(bindings, 1, true)) {
        // Only a failed bind is reported here; a failed prepare reports through the same `error`
        // and its empty statement falls through to the return below, so callers need to test just
        // the statement.
        setError(error, coreDataError(kSQLiteError, "Unable to bind a fetch value"));
        return {};
    }
    return stmt;
}

// Rolls back unless committed.
class Transaction {
  public:
    // Constructing the guard starts nothing: `open_` is false until `begin` succeeds, so a guard
    // whose `begin` failed does not send a ROLLBACK for a transaction it never had.
    explicit Transaction(SQLiteConnection& db) : db_(db) {}
    ~Transaction() {
        if (open_) {
            // The null error keeps the rollback from overwriting the failure that led here, which
            // the caller is usually still about to report.
            db_.exec("ROLLBACK", nullptr);
        }
    }
    // IMMEDIATE takes SQLite's write lock at the start. A competing writer therefore makes this
    // call fail, rather than a statement halfway through the work when a read lock would have to
    // be upgraded.
    bool begin(Error* error) { return open_ = db_.exec("BEGIN IMMEDIATE", error); }
    bool commit(Error* error) {
        // A failed COMMIT can leave the transaction active, for instance when the database is
        // busy. `open_` stays true in that case so that the destructor still rolls back.
        if (!db_.exec("COMMIT", error)) {
            return false;
        }
        open_ = false;
        return true;
    }

  private:
    SQLiteConnection& db_;
    bool open_ = false;
};

}  // namespace

SQLiteStore::SQLiteStore(std::shared_ptr<const ManagedObjectModel> model, std::string path)
    : model_(std::move(model)), path_(std::move(path)) {}

SQLiteStore::~SQLiteStore() {
    std::lock_guard lock(mutex_);
    db_.close();
}

bool SQLiteStore::open(const StoreOptions& options, Error* error) {
    std::lock_guard lock(mutex_);
    return openLocked(options, error);
}

// Collects what went wrong while opening. `cause` holds the low-level error, while `code` and
// `description` are what the caller of `open` sees. The defaults serve the steps that set nothing
// themselves, such as connecting, beginning, writing the store information and committing.
struct SQLiteStore::OpenFailure {
    Error cause;
    int64_t code = kPersistentStoreOpenError;
    std::string description = "Unable to open the store";

    // Returns false so that a failing step can record its reason and leave in a single return
    // statement. `cause` is left as it is.
    bool set(int64_t failureCode, std::string text) {
        code = failureCode;
        description = std::move(text);
        return false;
    }
};

bool SQLiteStore::openLocked(const StoreOptions& options, Error* error) {
    OpenFailure failure;
    if (connectLocked(failure.cause) && prepareTablesLocked(options, failure)) {
        return true;
    }
    // The transaction guard lives inside prepareTablesLocked, so by this point it has rolled back,
    // and closing the connection below cannot cut into open work.
    Error e = coreDataError(failure.code, failure.description + " (" + path_ + ")",
                            failure.cause.failureReason);
    // A refusal over the model's name or version fills in only the failure reason, which is
    // already copied into `e`. An underlying error is attached only when a lower layer reported
    // one with a domain.
    if (!failure.cause.domain.empty()) {
        e.underlyingError = std::make_shared<Error>(failure.cause);
    }
    db_.close();
    return setError(error, e);
}

// Runs before prepareTablesLocked begins its transaction, and has to: SQLite does not switch to
// WAL or change the synchronous level inside one. With WAL, NORMAL keeps the file consistent after
// a power loss, though the latest commits may be missing from it.
bool SQLiteStore::connectLocked(Error& cause) {
    if (!db_.open(path_, &cause)) {
        return false;
    }
    // WAL keeps readers and the writer apart and survives a crash mid-save.
    if (!db_.exec("PRAGMA journal_mode = WAL", &cause) ||
        !db_.exec("PRAGMA synchronous = NORMAL", &cause)) {
        return false;
    }
    // Whole-table fetches of a large journal read mostly from memory; both are only hints,
    // so a refusal leaves the store usable.
    db_.exec("PRAGMA cache_size = -32768", nullptr);
    db_.exec("PRAGMA mmap_size = 268435456", nullptr);
    return true;
}

// Checks the store against the model, brings its tables up to date and migrates older data,
// all in one transaction.
bool SQLiteStore::prepareTablesLocked(const StoreOptions& options, OpenFailure& failure) {
    // A reference into `failure`, so whatever the calls below report is still there when
    // openLocked builds the final error.
    Error& cause = failure.cause;
    Transaction transaction(db_);
    if (!transaction.begin(&cause)) {
        return false;
    }
    StoreInfo info;
    if (!readStoreInfo(db_, info, &cause)) {
        failure.code = cause.code == kPersistentStoreIncompatibleSchemaError
                           ? kPersistentStoreIncompatibleSchemaError
                           : kPersistentStoreOpenError;
        return false;
    }
    // The name and version checks come before updateSchema so that a store belonging to another
    // model, or to a newer one, is refused before its tables are altered. A store at version 5 is
    // refused by a model at version 3.
    if (info.exists && info.modelName != model_->name()) {
        cause.failureReason = "The store was made for the model \"" + info.modelName + "\"";
        return failure.set(kPersistentStoreIncompatibleVersionHashError,
                           "The store does not match the model \"" + model_->name() + "\"");
    }
    if (info.exists && info.version > model_->version()) {
        cause.failureReason = "The store has version " + std::to_string(info.version) +
                              ", the model " + std::to_string(model_->version());
        return failure.set(kPersistentStoreIncompatibleVersionHashError,
                           "The store was made by a newer version of the application");
    }
    // Tables are updated before any data is migrated because migration steps read and write rows
    // through the current model: StoreMigration selects all of an entity's present attributes, so
    // their columns must exist by then.
    if (!updateSchema(db_, *model_, &cause)) {
        return failure.set(kMigrationError, "Unable to update the store's tables");
    }
    // A new store has no old data and skips migration. So does one already at the model's version.
    if (info.exists && info.version < model_->version() &&
        !migrateLocked(options, info.version, failure)) {
        return false;
    }
    // The UUID is made once, when the store is created; later opens keep the one that was read.
    // The model name is likewise written only from here.
    if (!info.exists) {
        info.modelName = model_->name();
        info.uuid = makeUUIDString();
    }
    // The new version is written in the same transaction as the migrated rows. If anything fails,
    // the old version and the old data come back together and the next open starts the migration
    // over.
    info.version = model_->version();
    if (!writeStoreInfo(db_, info, &cause) || !transaction.commit(&cause)) {
        return false;
    }
    // The members are set only after the commit, so a failed open leaves the previous values in
    // place.
    uuid_ = info.uuid;
    metadata_ = info.userInfo;
    return true;
}

bool SQLiteStore::migrateLocked(const StoreOptions& options, int fromVersion,
                                OpenFailure& failure) {
    std::vector<const MigrationStep*> steps;
    for (const MigrationStep& step : options.migrationSteps) {
        // Picks the steps that start at or after the store's version and before the model's. For a
        // store at 2 and a model at 5, steps from 2, 3 and 4 run, while those from 1 and 5 do not.
        // A gap in the versions is not an error.
        if (step.fromVersion >= fromVersion && step.fromVersion < model_->version()) {
            steps.push_back(&step);
        }
    }
    // The sort lets options list the steps in any order. It is stable, so two steps from the same
    // version run in the order they were given.
    std::stable_sort(steps.begin(), steps.end(),
                     [](auto* a, auto* b) { return a->fromVersion < b->fromVersion; });
    for (const MigrationStep* step : steps) {
        StoreMigration migration(*model_, db_, step->fromVersion);
        // A step without a function is passed over. The first one that fails ends the migration,
        // and the caller's transaction undoes the steps before it.
        if (step->migrate && !step->migrate(migration, &failure.cause)) {
            return failure.set(kMigrationError, "Unable to migrate the store from version " +
                                                    std::to_string(step->fromVersion));
        }
    }
    return true;
}

std::string SQLiteStore::storeUUID() const {
    std::lock_guard lock(mutex_);
    return uuid_;
}

Value::Dictionary SQLiteStore::metadata() const {
    std::lock_guard lock(mutex_);
    return metadata_;
}

// Changes only the copy in memory. The dirty flag makes the next save write it, in the same
// transaction as that save's objects.
void SQLiteStore::setMetadata(Value::Dictionary metadata) {
    std::lock_guard lock(mutex_);
    metadata_ = std::move(metadata);
    metadataDirty_ = true;
}

bool SQLiteStore::hasUnsavedMetadata() const {
    std::lock_guard lock(mutex_);
    return metadataDirty_;
}

ObjectID SQLiteStore::temporaryID(const EntityDescription& entity) const {
    // Entities are compared by address, not by name: the entity must come from this store's own
    // model object, and one from an equal copy of the model is refused.
    PF_ASSERT_PARAM(&entity.model() == model_.get());
    // Key 0 marks an ID as temporary. A successful save stores the real key in this same object,
    // so IDs already handed out become permanent without being replaced.
    return ObjectID(std::make_shared<ObjectIDImpl>(model_, &entity, 0));
}

// Looks up without adding. The result is empty when no ID for the row is interned, which
// adoptSavedKeysLocked relies on to choose between forwarding an ID and adopting the key.
ObjectID SQLiteStore::liveIDLocked(const EntityDescription& entity, int64_t pk) {
    return ObjectID(interned_.find(&entity, pk));
}

// Goes through the interning table so that repeated fetches of a row share one ObjectIDImpl. The
// caller must hold `mutex_`, which guards that table.
ObjectID SQLiteStore::permanentIDLocked(const EntityDescription& entity, int64_t pk) {
    return ObjectID(interned_.findOrAdd(
        &entity, pk, [&] { return std::make_shared<ObjectIDImpl>(model_, &entity, pk); }));
}

// Files the ID under the key it has at this moment, so the permanent key must be stored first;
// otherwise it would be filed under 0.
void SQLiteStore::internLocked(const ObjectID& id) {
    interned_.set(id.entity(), id.primaryKey(), id.impl());
}

// Takes `mutex_` itself, so it must be called without the lock. That is why the fetch methods
// build their WHERE clause before locking. An estimate may be far above the real count: a table
// left with only keys 1 and 900 gives 900.
size_t SQLiteStore::rowEstimate(const EntityDescription& entity) {
    // The largest key: at least the row count, and found without reading the table.
    std::lock_guard lock(mutex_);
    SQLiteStatement stmt =
        db_.prepare("SELECT max(pf_pk) FROM " + quoteIdentifier(entity.name()), nullptr);
    // Being only an estimate, it reports no error and gives 0 instead. An empty table also gives
    // 0, since max() then yields one row holding NULL.
    if (!stmt || stmt.step() != SQLITE_ROW) {
        return 0;
    }
    return static_cast<size_t>(std::max<int64_t>(0, stmt.columnInt(0)));
}

// Puts the key in result column 0 and attribute i in column i + 1, the layout `snapshot` reads
// back.
std::string SQLiteStore::selectColumns(const EntityDescription& entity) const {
    std::string columns = "t0.pf_pk";
    for (const auto& a : entity.attributes()) {
        columns += ", t0." + quoteIdentifier(a.name);
    }
    return columns;
}

namespace {

// Without a predicate `where` is left untouched, and an empty `where.sql` then means no WHERE
// clause. `rows` is a callback so that the table is measured only if compiling the predicate asks
// for it.
bool buildWhere(const FetchRequest& request, const EntityDescription& entity, SQLFragment& where,
                Error* error, const std::function<size_t()>& rows) {
    if (!request.predicate) {
        return true;
    }
    SQLFragment condition;
    if (!compilePredicate(*request.predicate, entity, condition, error, rows)) {
        return false;
    }
    where.sql = " WHERE " + condition.sql;
    where.bindings = std::move(condition.bindings);
    where.testsEveryRow = condition.testsEveryRow;
    where.ownColumns = std::move(condition.ownColumns);
    return true;
}

// Whether one of the entity's ordered indexes gives rows in exactly the order of `sort` and
// holds every attribute in `read`, so that the fetch can walk it without touching the table.
bool orderedIndexServes(const EntityDescription& entity, const std::vector<SortDescriptor>& sort,
                        const std::vector<size_t>& read) {
    for (const auto& elements : entity.orderedIndexes()) {
        // The index must have as many elements as the sort, with the same attributes and
        // directions in the same places. An ascending index is not accepted for a descending sort,
        // although it could be walked backwards.
        bool order = elements.size() == sort.size();
        for (size_t i = 0; order && i < sort.size(); ++i) {
            order = entity.attribute(sort[i].key)->index == elements[i].first &&
                    sort[i].ascending == elements[i].second;
        }
        bool covers = std::all_of(read.begin(), read.end(), [&](size_t attribute) {
            return std::any_of(elements.begin(), elements.end(),
                               [&](const auto& e) { return e.first == attribute; });
        });
        if (order && covers) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Turns a request into SQL and bindings, and decides whether SQLite or the caller sorts. `narrow`
// says that the caller wants chosen columns rather than whole objects. It must run without
// `mutex_`, as the row estimate locks it.
bool SQLiteStore::planFetch(const FetchRequest& request, const EntityDescription& entity,
                            size_t limit, const std::vector<size_t>& selected, bool narrow,
                            FetchPlan& plan, Error* error) {
    SQLFragment where;
    std::string order;
    // Stores the estimate in the plan as well as returning it, so fetchRows can size its arrays
    // from the same figure without a second query.
    auto estimate = [&] { return plan.tableRows = rowEstimate(entity); };
    if (!buildWhere(request, entity, where, error, estimate) ||
        !compileSort(request.sortDescriptors, entity, order, error)) {
        return false;
    }
    // A scan that tests every row reads the table in its own order; a few columns of the
    // matching rows sort faster in memory than in SQLite's sorter, unless an ordered index
    // holds all they need and gives them sorted.
    std::vector<size_t> used = selected;
    // The predicate's own columns count too: an index lacking one of them would send SQLite to the
    // table for each row, losing what the index walk was meant to save.
    used.insert(used.end(), where.ownColumns.begin(), where.ownColumns.end());
    plan.sortAfter =
        where.testsEveryRow && narrow && !orderedIndexServes(entity, request.sortDescriptors, used);
    // Sort attributes not already selected go after the selected ones, so the selected keep their
    // places. With attribute 4 selected and a sort on 1, `read` becomes {4, 1}.
    plan.read = selected;
    if (plan.sortAfter) {
        for (const SortDescriptor& d : request.sortDescriptors) {
            size_t index = entity.attribute(d.key)->index;
            if (std::find(plan.read.begin(), plan.read.end(), index) == plan.read.end()) {
                plan.read.push_back(index);
            }
        }
    }
    // The key is result column 0, and the attribute at position c of `plan.read` is column c + 1.
    std::string select = "t0.pf_pk";
    for (size_t i : plan.read) {
        select += ", t0." + quoteIdentifier(entity.attributes()[i].name);
    }
    plan.sql = "SELECT " + select + " FROM " + quoteIdentifier(entity.name()) + " t0" + where.sql +
               (plan.sortAfter ? "" : order);
    // With a later sort the limit has to wait too: a LIMIT here would keep the first rows in table
    // order, not in the requested order. A limit of 0 means none.
    if (limit && !plan.sortAfter) {
        plan.sql += " LIMIT " + std::to_string(limit);
    }
    plan.bindings = std::move(where.bindings);
    return true;
}

// Appends to `out` and leaves the rows already there alone. A null `columns` reads all attributes.
bool SQLiteStore::fetchSnapshots(const FetchRequest& request, const EntityDescription& entity,
                                 size_t limit, std::vector<Snapshot>& out, Error* error,
                                 const std::vector<size_t>* columns) {
    const auto& attributes = entity.attributes();
    // Attribute i is read into result column read[i] (0: not read).
    std::vector<int> read(attributes.size(), 0);
    std::vector<size_t> selected;
    for (size_t i = 0; i < attributes.size(); ++i) {
        if (!columns || std::find(columns->begin(), columns->end(), i) != columns->end()) {
            selected.push_back(i);
            // Result columns count from 1 because 0 is the key, which frees 0 to mean not read. Of
            // four attributes with only 1 and 3 wanted, `read` becomes {0, 1, 0, 2}.
            read[i] = static_cast<int>(selected.size());
        }
    }
    FetchPlan plan;
    if (!planFetch(request, entity, limit, selected, columns != nullptr, plan, error)) {
        return false;
    }
    size_t first = out.size();
    // Locked only now, since planFetch may have needed the lock for its estimate. It is held while
    // stepping because permanentIDLocked uses the interning table for each row.
    std::lock_guard lock(mutex_);
    SQLiteStatement stmt = prepareFetch(db_, plan.sql, plan.bindings, error);
    if (!stmt) {
        return false;
    }
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        Snapshot s;
        s.id = permanentIDLocked(entity, stmt.columnInt(0));
        s.values.reserve(attributes.size());
        for (size_t i = 0; i < attributes.size(); ++i) {
            int column = read[i];
            if (column == 0) {
                // An attribute that was not read still gets an empty value, so `values` can be
                // indexed by attribute number whatever was selected.
                s.values.emplace_back();
                continue;
            }
            // Most fetched rows never have their transformable values read: they are decoded
            // on first read instead.
            if (attributes[i].type == AttributeType::Transformable && i < kLazyColumnCount) {
                // The stored bytes go in as they are, with a bit in `undecoded` marking them. A
                // null needs no decoding and gets no bit. Attributes from kLazyColumnCount on have
                // no bit to use and are decoded at once in the other branch.
                s.values.push_back(stmt.columnData(column));
                if (!s.values.back().isNull()) {
                    s.undecoded |= lazyColumnBit(i);
                }
            } else {
                s.values.push_back(stmt.column(column, attributes[i].type));
            }
        }
        out.push_back(std::move(s));
    }
    if (rc != SQLITE_DONE) {
        return setError(error, sqliteError(db_.handle(), rc, "Fetch failed"));
    }
    if (plan.sortAfter) {
        sortSnapshots(out, first, request.sortDescriptors, entity);
        if (limit && out.size() - first > limit) {
            out.resize(first + limit);
        }
    }
    return true;
}

bool SQLiteStore::fetchRows(const FetchRequest& request, const EntityDescription& entity,
                            size_t limit, const std::vector<size_t>& columns,
                            std::vector<ObjectIDRow>& out, Error* error) {
    // Requests of a form that OrderedRows recognises are tried there first. If it cannot serve
    // one, the ordinary SQL path below takes over, and the lock has been released by then, as
    // planFetch needs.
    if (std::optional<OrderedRows::Listed> listed = OrderedRows::listed(request, entity, columns)) {
        std::lock_guard lock(mutex_);
        auto idOf = [&](int64_t pk) { return permanentIDLocked(entity, pk); };
        if (orderedRows_.fetch(db_, entity, *listed, columns, limit, idOf, out)) {
            return true;
        }
    }
    FetchPlan plan;
    if (!planFetch(request, entity, limit, columns, true, plan, error)) {
        return false;
    }
    const auto& attributes = entity.attributes();
    const std::vector<size_t>& read = plan.read;
    size_t first = out.size();
    // Lists long enough to be measured against the table cover much of it: room for all of
    // it saves regrowing a large array.
    out.reserve(first + plan.tableRows);
    {
        // The block ends the lock before the sort below, which works only on `out` and need not
        // hold up other users of the store.
        std::lock_guard lock(mutex_);
        SQLiteStatement stmt = prepareFetch(db_, plan.sql, plan.bindings, error);
        if (!stmt) {
            return false;
        }
        // The rows' IDs are found once all are read, in one pass over the ID table.
        std::vector<int64_t> keys;
        keys.reserve(plan.tableRows);
        int rc;
        while ((rc = stmt.step()) == SQLITE_ROW) {
            keys.push_back(stmt.columnInt(0));
            // The ID stays empty until internRowsLocked fills it in. `keys` and the new rows grow
            // together, so keys[i] belongs to out[first + i].
            ObjectIDRow row{ObjectID(), {}};
            row.values.reserve(read.size());
            for (size_t c = 0; c < read.size(); ++c) {
                const AttributeDescription& a = attributes[read[c]];
                int column = static_cast<int>(c) + 1;
                row.values.push_back(a.type == AttributeType::Transformable
                                         ? decodeStoredValue(stmt.columnData(column))
                                         : stmt.column(column, a.type));
            }
            out.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) {
            // Rows read before the failure have no IDs yet, so they are removed and `out` is back
            // to what the caller passed in.
            out.resize(first);
            return setError(error, sqliteError(db_.handle(), rc, "Fetch failed"));
        }
        internRowsLocked(entity, keys, out, first);
    }
    if (plan.sortAfter) {
        std::vector<size_t> positions;
        for (const SortDescriptor& d : request.sortDescriptors) {
            size_t index = entity.attribute(d.key)->index;
            // Finds where each sort attribute sits within a row. These rows hold only the columns
            // read, so the attribute's own index would be wrong: with `read` {4, 1}, attribute 1
            // is at position 1 and attribute 4 at position 0.
            positions.push_back(
                static_cast<size_t>(std::find(read.begin(), read.end(), index) - read.begin()));
        }
        // The IDs must be in place before this, as the sort is given them along with the values.
        sortRows(
            out, first, request.sortDescriptors, positions,
            [](const ObjectIDRow& r) -> const auto& { return r.values; },
            [](const ObjectIDRow& r) -> const ObjectID& { return r.objectID; });
        if (limit && out.size() - first > limit) {
            out.resize(first + limit);
        }
        for (size_t i = first; i < out.size(); ++i) {
            // Drops the values read only for sorting. They lie behind the requested ones, so
            // shortening each row is enough.
            out[i].values.resize(columns.size());
        }
    }
    return true;
}

// The second callback receives a position in `keys`, not a key, so IDs reach the right rows in
// whatever order the table hands them out.
void SQLiteStore::internRowsLocked(const EntityDescription& entity,
                                   const std::vector<int64_t>& keys, std::vector<ObjectIDRow>& out,
                                   size_t first) {
    interned_.findOrAddEach(
        &entity, keys,
        [&](int64_t pk) { return std::make_shared<ObjectIDImpl>(model_, &entity, pk); },
        [&](size_t i, std::shared_ptr<ObjectIDImpl> id) {
            out[first + i].objectID = ObjectID(std::move(id));
        });
}

std::optional<size_t> SQLiteStore::count(const FetchRequest& request,
                                         const EntityDescription& entity, Error* error) {
    SQLFragment where;
    if (!buildWhere(request, entity, where, error, [&] { return rowEstimate(entity); })) {
        return std::nullopt;
    }
    std::string sql = "SELECT COUNT(*) FROM " + quoteIdentifier(entity.name()) + " t0" + where.sql;
    if (request.fetchLimit) {
        // With two arguments SQLite's min() is a plain function, not an aggregate: 37 matches
        // under a limit of 10 give 10. A LIMIT on the counting query would do nothing, as it
        // returns a single row.
        sql = "SELECT min(" + std::to_string(request.fetchLimit) + ", (" + sql + "))";
    }
    std::lock_guard lock(mutex_);
    SQLiteStatement stmt = prepareFetch(db_, sql, where.bindings, error);
    if (!stmt) {
        return std::nullopt;
    }
    int rc = stmt.step();
    if (rc != SQLITE_ROW) {
        setError(error, sqliteError(db_.handle(), rc, "Count failed"));
        return std::nullopt;
    }
    return static_cast<size_t>(stmt.columnInt(0));
}

std::optional<std::vector<Value>> SQLiteStore::fetchValues(const FetchRequest& request,
                                                           const EntityDescription& entity,
                                                           Error* error) {
    const AttributeDescription* attr = entity.attribute(request.propertyToFetch);
    PF_ASSERT_PARAM(attr != nullptr);
    SQLFragment where;
    std::string order;
    if (!buildWhere(request, entity, where, error, [&] { return rowEstimate(entity); })) {
        return std::nullopt;
    }
    // Distinct values are ordered by the fetched attribute itself; the sort descriptors contribute
    // only the direction of the first one.
    if (request.returnsDistinctResults) {
        // Distinct values carry no row identity to break ties with.
        order = request.sortDescriptors.empty()
                    ? ""
                    : " ORDER BY t0." + quoteIdentifier(attr->name) +
                          (request.sortDescriptors.front().ascending ? " ASC" : " DESC");
    } else if (!compileSort(request.sortDescriptors, entity, order, error)) {
        return std::nullopt;
    }
    std::string sql = std::string("SELECT ") + (request.returnsDistinctResults ? "DISTINCT " : "") +
                      "t0." + quoteIdentifier(attr->name) + " FROM " +
                      quoteIdentifier(entity.name()) + " t0" + where.sql + order;
    if (request.fetchLimit) {
        sql += " LIMIT " + std::to_string(request.fetchLimit);
    }
    std::lock_guard lock(mutex_);
    SQLiteStatement stmt = prepareFetch(db_, sql, where.bindings, error);
    if (!stmt) {
        return std::nullopt;
    }
    std::vector<Value> values;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        values.push_back(stmt.column(0, attr->type));
    }
    if (rc != SQLITE_DONE) {
        setError(error, sqliteError(db_.handle(), rc, "Fetch failed"));
        return std::nullopt;
    }
    return values;
}

// Adds to `out` those of `ids` whose saved rows satisfy the request. Keys are looked up in this
// entity's table alone, so all the IDs must belong to `entity`. The request's sort and limit play
// no part.
bool SQLiteStore::matchingIDs(const FetchRequest& request, const EntityDescription& entity,
                              const std::vector<ObjectID>& ids,
                              std::unordered_set<const ObjectIDImpl*>& out, Error* error) {
    std::string keys = "[";
    std::unordered_map<int64_t, const ObjectIDImpl*> byKey;
    for (const ObjectID& id : ids) {
        // A temporary ID has no row yet and is left out. Keys 3 and 8 with a temporary ID between
        // them give "[3,8]".
        if (int64_t pk = id.primaryKey()) {
            keys += (byKey.empty() ? "" : ",") + std::to_string(pk);
            byKey[pk] = id.resolved();
        }
    }
    if (byKey.empty()) {
        return true;
    }
    SQLFragment where;
    if (!buildWhere(request, entity, where, error, [&] { return rowEstimate(entity); })) {
        return false;
    }
    // The whole list travels as one JSON text, so its length does not run into SQLite's limit on
    // bound parameters. Its placeholder is the last in the statement, which is why its binding is
    // appended after the predicate's.
    std::string sql = "SELECT t0.pf_pk FROM " + quoteIdentifier(entity.name()) + " t0" +
                      (where.sql.empty() ? " WHERE " : where.sql + " AND ") +
                      "t0.pf_pk IN (SELECT value FROM json_each(?))";
    where.bindings.push_back(Value(keys + "]"));
    std::lock_guard lock(mutex_);
    SQLiteStatement stmt = prepareFetch(db_, sql, where.bindings, error);
    if (!stmt) {
        return false;
    }
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        // The query returns only keys from the list, so the lookup finds an existing entry and
        // does not add a null one.
        out.insert(byKey[stmt.columnInt(0)]);
    }
    if (rc != SQLITE_DONE) {
        return setError(error, sqliteError(db_.handle(), rc, "Fetch failed"));
    }
    return true;
}

bool SQLiteStore::snapshot(const ObjectID& id, Snapshot& out, Error* error) {
    const EntityDescription* entity = id.entity();
    int64_t pk = id.primaryKey();
    if (!entity || pk == 0) {
        return false;
    }
    std::string sql = "SELECT " + selectColumns(*entity) + " FROM " +
                      quoteIdentifier(entity->name()) + " t0 WHERE t0.pf_pk = ?";
    std::lock_guard lock(mutex_);
    SQLiteStatement stmt = db_.prepare(sql, error);
    if (!stmt || !stmt.bind(1, Value(pk))) {
        return false;
    }
    int rc = stmt.step();
    // A row that is gone gives false with `error` untouched, unlike a failed read, which fills it
    // in.
    if (rc == SQLITE_DONE) {
        return false;
    }
    if (rc != SQLITE_ROW) {
        return setError(error, sqliteError(db_.handle(), rc, "Fetch failed"));
    }
    out.id = id;
    out.values.clear();
    for (size_t i = 0; i < entity->attributes().size(); ++i) {
        out.values.push_back(stmt.column(static_cast<int>(i) + 1, entity->attributes()[i].type));
    }
    return true;
}

bool SQLiteStore::relatedIDs(const ObjectID& id, const RelationshipDescription& r,
                             std::vector<ObjectID>& out, Error* error) {
    int64_t pk = id.primaryKey();
    // An unsaved object has no rows in the join table, so this succeeds and adds nothing.
    if (pk == 0) {
        return true;
    }
    // Joined with the destination so that a row another context deleted is never named.
    std::string sql = "SELECT j." + otherColumn(r) + " FROM " + quoteIdentifier(r.joinTable) +
                      " j JOIN " + quoteIdentifier(r.destination->name()) + " d ON d.pf_pk = j." +
                      otherColumn(r) + " WHERE j." + ownColumn(r) + " = ?";
    std::lock_guard lock(mutex_);
    SQLiteStatement stmt = db_.prepare(sql, error);
    if (!stmt || !stmt.bind(1, Value(pk))) {
        return false;
    }
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        out.push_back(permanentIDLocked(*r.destination, stmt.columnInt(0)));
    }
    if (rc != SQLITE_DONE) {
        return setError(error, sqliteError(db_.handle(), rc, "Fetch failed"));
    }
    return true;
}

bool SQLiteStore::save(const SaveRequest& request, SaveOutcome& outcome, Error* error) {
    std::lock_guard lock(mutex_);
    return saveLocked(request, outcome, error);
}

bool SQLiteStore::saveLocked(const SaveRequest& request, SaveOutcome& outcome, Error* error) {
    StoreSaveWriter writer(db_);
    // Keeps the constraint merge code so that callers can tell a conflict from other trouble; any
    // other failure becomes a general save error. The original is attached in both cases.
    auto fail = [&](const std::string& description) {
        const Error& failure = writer.failure();
        Error e = coreDataError(failure.code == kManagedObjectConstraintMergeError
                                    ? kManagedObjectConstraintMergeError
                                    : kPersistentStoreSaveError,
                                description, failure.failureReason);
        e.underlyingError = std::make_shared<Error>(failure);
        return setError(error, e);
    };
    Transaction transaction(db_);
    if (!transaction.begin(&writer.failure())) {
        return fail("Unable to save the store");
    }
    // The chain stops at the first step that fails, and failedStep names it. New rows are inserted
    // before relationships are written, because a relationship may point at a row that gets its
    // key in this same save.
    if (!writer.deleteObjects(request.deletes) || !writer.applyUpdatedAttributes(request.updates) ||
        !writer.insertObjects(request.inserts) ||
        !writer.writeInsertRelationships(request.inserts) ||
        !writer.applyUpdatedRelationships(request.updates)) {
        return fail(writer.failedStep());
    }
    if (metadataDirty_ && !writeUserInfo(db_, metadata_, &writer.failure())) {
        return fail("Unable to save the store metadata");
    }
    if (!transaction.commit(&writer.failure())) {
        return fail("Unable to save the store");
    }
    // Cleared only after the commit, so metadata from a failed save is still marked and goes out
    // with the next one.
    metadataDirty_ = false;
    adoptSavedKeysLocked(request, writer, outcome);
    return true;
}

// Only now, with the rows on disk, do temporary IDs become permanent.
void SQLiteStore::adoptSavedKeysLocked(const SaveRequest& request, const StoreSaveWriter& writer,
                                       SaveOutcome& outcome) {
    // Inserts that kept a row of their own come first. An insert merged into one of those rows can
    // then find its ID interned in the loop below.
    for (size_t n = 0; n < request.inserts.size(); ++n) {
        if (writer.isMerged(n)) {
            continue;
        }
        const ObjectID& id = request.inserts[n].id;
        // Other threads may read the key without `mutex_`. The release store lets an acquiring
        // reader that sees the key also see what was written before it.
        id.resolved()->pk.store(writer.assignedKey(id), std::memory_order_release);
        internLocked(id);
    }
    for (const auto& [n, pk] : writer.mergedInserts()) {
        const ObjectID& id = request.inserts[n].id;
        ObjectID live = liveIDLocked(*id.entity(), pk);
        // If the row already has an ID in use, this one is forwarded to it and the pair is
        // reported to the caller. When insert 1 was merged into the row insert 0 created with key
        // 7, insert 1's ID forwards to insert 0's. Otherwise the ID takes the existing row's key
        // itself.
        if (live && !(live == id)) {
            forwardObjectID(id, live);
            outcome.merged.emplace_back(id, live);
        } else {
            id.resolved()->pk.store(pk, std::memory_order_release);
            internLocked(id);
        }
    }
}

}  // namespace pf::detail

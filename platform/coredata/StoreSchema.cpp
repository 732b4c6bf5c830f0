/*
 * Brings a store file's tables in line with a model and reads and writes the store's metadata.
 * `updateSchema` takes the entities in turn: first the table and its columns, then the search
 * indexes, then the uniqueness indexes, and after those the join tables of the entity's
 * relationships. Each step looks at what the file already has, so running it again on a current
 * store adds nothing. Functions return false at the first failure and open no transaction
 * themselves, so undoing earlier steps is up to the caller. The small helpers at the end fix which
 * join column belongs to which side of a relationship.
 */
#include "platform/coredata/internal/StoreSchema.h"

#include <algorithm>
#include <set>

#include "platform/coredata/CoreDataErrors.h"
#include "platform/foundation/PropertyList.h"

namespace pf::detail {

namespace {

// Dates share REAL with doubles, and transformable values are kept as bytes. Types not named here
// become INTEGER, so a new attribute type stored in another form needs its own case.
const char* columnType(AttributeType type) {
    switch (type) {
        case AttributeType::Double:
        case AttributeType::Date:
            return "REAL";
        case AttributeType::String:
            return "TEXT";
        case AttributeType::Transformable:
            return "BLOB";
        default:
            return "INTEGER";
    }
}

namespace {

// False means the schema could not be read; a missing object is a success with `exists` false. The
// name is bound as a value, so it must be passed plain, not through `quoteIdentifier`.
bool schemaObjectExists(SQLiteConnection& db, const char* type, const std::string& name,
                        bool& exists, Error* error) {
    SQLiteStatement stmt =
        db.prepare("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?", error);
    if (!stmt || !stmt.bind(1, Value(type)) || !stmt.bind(2, Value(name))) {
        return false;
    }
    int rc = stmt.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return setError(error, sqliteError(db.handle(), rc, "Unable to read the store schema"));
    }
    exists = rc == SQLITE_ROW;
    return true;
}

}  // namespace

bool tableExists(SQLiteConnection& db, const std::string& name, bool& exists, Error* error) {
    return schemaObjectExists(db, "table", name, exists, error);
}

bool indexExists(SQLiteConnection& db, const std::string& name, bool& exists, Error* error) {
    return schemaObjectExists(db, "index", name, exists, error);
}

bool columnsOf(SQLiteConnection& db, const std::string& table, std::set<std::string>& columns,
               Error* error) {
    SQLiteStatement stmt = db.prepare("SELECT name FROM pragma_table_info(?)", error);
    if (!stmt || !stmt.bind(1, Value(table))) {
        return false;
    }
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        columns.insert(*stmt.rawColumn(0).string());
    }
    if (rc != SQLITE_DONE) {
        return setError(error, sqliteError(db.handle(), rc, "Unable to read the store schema"));
    }
    return true;
}

// Creates the entity's table, or adds the columns a newer model declares (filled with their
// defaults).
bool createOrExtendTable(SQLiteConnection& db, const EntityDescription& entity, Error* error) {
    const std::string table = quoteIdentifier(entity.name());
    bool exists = false;
    if (!tableExists(db, entity.name(), exists, error)) {
        return false;
    }
    if (!exists) {
        // AUTOINCREMENT keeps SQLite from giving the key of a deleted row to a new one. A new
        // table gets its columns at once and has no rows to fill, so defaults play no part here.
        std::string sql = "CREATE TABLE " + table + " (pf_pk INTEGER PRIMARY KEY AUTOINCREMENT";
        for (const auto& a : entity.attributes()) {
            sql += ", " + quoteIdentifier(a.name) + " " + columnType(a.type);
        }
        return db.exec(sql + ")", error);
    }
    std::set<std::string> columns;
    if (!columnsOf(db, entity.name(), columns, error)) {
        return false;
    }
    for (const auto& a : entity.attributes()) {
        // A column that exists is left as it is, even if the model now gives the attribute another
        // type.
        if (columns.count(a.name)) {
            continue;
        }
        if (!db.exec("ALTER TABLE " + table + " ADD COLUMN " + quoteIdentifier(a.name) + " " +
                         columnType(a.type),
                     error)) {
            return false;
        }
        // Existing rows hold NULL in the added column. The update needs no WHERE because no row
        // can have a value of its own there yet. A null default needs no write.
        if (!a.defaultValue.isNull() &&
            !db.run("UPDATE " + table + " SET " + quoteIdentifier(a.name) + " = ?",
                    {a.defaultValue}, error)) {
            return false;
        }
    }
    return true;
}

bool updateAttributeIndexes(SQLiteConnection& db, const EntityDescription& entity, Error* error) {
    const std::string table = quoteIdentifier(entity.name());
    for (const auto& a : entity.attributes()) {
        if (!a.indexed) {
            continue;
        }
        std::string index = quoteIdentifier("pf_index_" + entity.name() + "_" + a.name);
        // An attribute unique on its own has the uniqueness index (made below) to search by; a
        // second index would only cost every write. Older stores lose theirs.
        bool unique = std::any_of(
            entity.uniquenessConstraints().begin(), entity.uniquenessConstraints().end(),
            [&](const std::vector<size_t>& c) { return c.size() == 1 && c.front() == a.index; });
        // A constraint of this attribute alone makes the plain index redundant: for attribute 2,
        // {2} counts but {2, 4} does not.
        if (!db.exec(unique ? "DROP INDEX IF EXISTS " + index
                            : "CREATE INDEX IF NOT EXISTS " + index + " ON " + table + " (" +
                                  quoteIdentifier(a.name) + ")",
                     error)) {
            return false;
        }
    }
    // The index name spells out its attributes and directions, so an index on `date` descending
    // for an entity Entry is `pf_ordered_Entry_date_desc`. A changed definition thus gets a new
    // name and is built, where IF NOT EXISTS would have kept the old one under a fixed name.
    for (const auto& elements : entity.orderedIndexes()) {
        std::string name = "pf_ordered_" + entity.name();
        std::string columns;
        for (const auto& [index, ascending] : elements) {
            const std::string& attr = entity.attributes()[index].name;
            name += "_" + attr + (ascending ? "_asc" : "_desc");
            columns += (columns.empty() ? "" : ", ") + quoteIdentifier(attr) +
                       (ascending ? " ASC" : " DESC");
        }
        if (!db.exec("CREATE INDEX IF NOT EXISTS " + quoteIdentifier(name) + " ON " + table + " (" +
                         columns + ")",
                     error)) {
            return false;
        }
    }
    return true;
}

// Rows made before a constraint existed may repeat its key: the oldest stays, and the join
// rows of the others go with them.
bool dropRepeatedKeys(SQLiteConnection& db, const EntityDescription& entity,
                      const std::string& columns, const std::string& notNull, Error* error) {
    const std::string table = quoteIdentifier(entity.name());
    // Rows with a null in the key must be kept, and the subquery does not list them, so the outer
    // condition has to leave them out as well. With keys 3 and 7 both holding "a" and 9 holding
    // null, 7 is deleted while 3 and 9 stay.
    if (!db.exec("DELETE FROM " + table + " WHERE " + notNull +
                     " AND pf_pk NOT IN (SELECT min(pf_pk) FROM " + table + " WHERE " + notNull +
                     " GROUP BY " + columns + ")",
                 error)) {
        return false;
    }
    for (const auto& r : entity.relationships()) {
        bool joinExists = false;
        // `updateSchema` makes an entity's join tables after its uniqueness indexes, so in an
        // older store the table of a new relationship may not exist yet.
        if (!tableExists(db, r.joinTable, joinExists, error)) {
            return false;
        }
        if (joinExists && !db.exec("DELETE FROM " + quoteIdentifier(r.joinTable) + " WHERE " +
                                       ownColumn(r) + " NOT IN (SELECT pf_pk FROM " + table + ")",
                                   error)) {
            return false;
        }
    }
    return true;
}

bool addUniquenessIndexes(SQLiteConnection& db, const EntityDescription& entity, Error* error) {
    for (const auto& constraint : entity.uniquenessConstraints()) {
        std::string name = "pf_unique_" + entity.name();
        std::string columns, notNull;
        for (size_t index : constraint) {
            const std::string& attr = entity.attributes()[index].name;
            name += "_" + attr;
            columns += (columns.empty() ? "" : ", ") + quoteIdentifier(attr);
            notNull += (notNull.empty() ? "" : " AND ") + quoteIdentifier(attr) + " IS NOT NULL";
        }
        bool present = false;
        // The index's presence shows that its constraint is already enforced, so the costly search
        // for repeated keys runs just once per constraint.
        if (!indexExists(db, name, present, error)) {
            return false;
        }
        if (present) {
            continue;
        }
        // Repeated keys must go first: SQLite refuses to build a unique index over rows that break
        // it.
        if (!dropRepeatedKeys(db, entity, columns, notNull, error) ||
            !db.exec("CREATE UNIQUE INDEX " + quoteIdentifier(name) + " ON " +
                         quoteIdentifier(entity.name()) + " (" + columns + ")",
                     error)) {
            return false;
        }
    }
    return true;
}

// The order matters: indexes name columns that `createOrExtendTable` may have just added, and new
// columns must hold their defaults before keys are compared.
bool updateEntity(SQLiteConnection& db, const EntityDescription& entity, Error* error) {
    return createOrExtendTable(db, entity, error) && updateAttributeIndexes(db, entity, error) &&
           addUniquenessIndexes(db, entity, error);
}

}  // namespace

// Has three outcomes: a store with its metadata, an empty file (true, with `info.exists` false),
// or an error. `info` is reset first, so nothing from an earlier read remains.
bool readStoreInfo(SQLiteConnection& db, StoreInfo& info, Error* error) {
    info = StoreInfo();
    bool exists = false;
    if (!tableExists(db, "pf_metadata", exists, error)) {
        return false;
    }
    if (!exists) {
        // Names starting with sqlite_ belong to SQLite itself and do not make a file foreign. One
        // other entry is enough to refuse it, which keeps the store's tables out of another
        // program's database.
        SQLiteStatement any = db.prepare(
            "SELECT 1 FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' LIMIT 1", error, false);
        if (!any) {
            return false;
        }
        int rc = any.step();
        if (rc == SQLITE_ROW) {
            return setError(error, coreDataError(kPersistentStoreIncompatibleSchemaError,
                                                 "The file is not a store of this application",
                                                 "It holds tables but no store metadata"));
        }
        if (rc != SQLITE_DONE) {
            return setError(error, sqliteError(db.handle(), rc, "Unable to read the store"));
        }
        return true;
    }
    info.exists = true;
    SQLiteStatement stmt = db.prepare("SELECT key, value FROM pf_metadata", error, false);
    if (!stmt) {
        return false;
    }
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        Value key = stmt.rawColumn(0);
        Value value = stmt.rawColumn(1);
        if (!key.string()) {
            continue;
        }
        // An entry counts only when its value has the expected type. Unknown keys and mismatches
        // are ignored and the field keeps its default, such as version 0.
        if (*key.string() == "modelName" && value.string()) {
            info.modelName = *value.string();
        } else if (*key.string() == "modelVersion" && value.integer()) {
            info.version = static_cast<int>(*value.integer());
        } else if (*key.string() == "storeUUID" && value.string()) {
            info.uuid = *value.string();
        } else if (*key.string() == "userInfo" && value.data()) {
            // User info that cannot be decoded, or is not a dictionary, is left empty and does not
            // stop the store from opening.
            std::optional<Value> plist = PropertyList::read(*value.data());
            if (plist && plist->dictionary()) {
                info.userInfo = *plist->dictionary();
            }
        }
    }
    if (rc != SQLITE_DONE) {
        return setError(error, sqliteError(db.handle(), rc, "Unable to read the store metadata"));
    }
    return true;
}

bool writeStoreInfo(SQLiteConnection& db, const StoreInfo& info, Error* error) {
    // The `value` column has no declared type because it holds text, an integer and a blob in
    // different rows. With `key` as primary key, INSERT OR REPLACE keeps one row per entry.
    if (!db.exec("CREATE TABLE IF NOT EXISTS pf_metadata (key TEXT PRIMARY KEY, value)", error)) {
        return false;
    }
    const char* sql = "INSERT OR REPLACE INTO pf_metadata (key, value) VALUES (?, ?)";
    return db.run(sql, {Value("modelName"), Value(info.modelName)}, error) &&
           db.run(sql, {Value("modelVersion"), Value(info.version)}, error) &&
           db.run(sql, {Value("storeUUID"), Value(info.uuid)}, error) &&
           writeUserInfo(db, info.userInfo, error);
}

bool writeUserInfo(SQLiteConnection& db, const Value::Dictionary& userInfo, Error* error) {
    // Encoding comes before the write, so a dictionary that cannot be encoded leaves the stored
    // one in place.
    std::optional<Value::Data> blob = PropertyList::writeBinary(Value(userInfo), error);
    if (!blob) {
        return false;
    }
    return db.run("INSERT OR REPLACE INTO pf_metadata (key, value) VALUES (?, ?)",
                  {Value("userInfo"), Value(std::move(*blob))}, error);
}

bool updateSchema(SQLiteConnection& db, const ManagedObjectModel& model, Error* error) {
    std::set<std::string> joins;
    for (const auto& entity : model.entities()) {
        if (!updateEntity(db, *entity, error)) {
            return false;
        }
        for (const auto& r : entity->relationships()) {
            // Relationships can share a join table, as the two sides of one pair do, so a table
            // already handled in this run is skipped.
            if (!joins.insert(r.joinTable).second) {
                continue;
            }
            std::string table = quoteIdentifier(r.joinTable);
            // The primary key rejects repeated pairs, which `INSERT OR IGNORE` in the save code
            // relies on, and serves lookups by a. The second index, on (b, a), serves lookups from
            // the other side.
            if (!db.exec("CREATE TABLE IF NOT EXISTS " + table +
                             " (a INTEGER NOT NULL, b INTEGER NOT NULL, PRIMARY KEY (a, b)) "
                             "WITHOUT ROWID",
                         error) ||
                !db.exec("CREATE INDEX IF NOT EXISTS " + quoteIdentifier(r.joinTable + "_b") +
                             " ON " + table + " (b, a)",
                         error)) {
                return false;
            }
        }
    }
    return true;
}

// Gives the pair in column order (a, b). With owner 5 and target 9 the row is (5, 9) when the
// relationship has the first column and (9, 5) when it does not, so both sides describe the same
// row.
std::vector<Value> joinRow(const RelationshipDescription& r, int64_t owner, int64_t target) {
    return r.firstColumn ? std::vector<Value>{Value(owner), Value(target)}
                         : std::vector<Value>{Value(target), Value(owner)};
}

// Must agree with `joinRow`: this is the column where the owner's key is written.
std::string ownColumn(const RelationshipDescription& r) {
    return r.firstColumn ? "a" : "b";
}

std::string otherColumn(const RelationshipDescription& r) {
    return r.firstColumn ? "b" : "a";
}

}  // namespace pf::detail

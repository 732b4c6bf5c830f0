// Writes the rows of one save inside the store's transaction.
#include "platform/coredata/internal/StoreSaveWriter.h"

#include <algorithm>

#include "platform/coredata/CoreDataErrors.h"

namespace pf::detail {

// Returns 0 when this save has given the ID no key. Lookups go through `resolved()`, as do the
// writes to `assigned_`, so both sides use the same form of the ID.
int64_t StoreSaveWriter::assignedKey(const ObjectID& id) const {
    auto it = assigned_.find(id.resolved());
    return it == assigned_.end() ? 0 : it->second;
}

// The ID's own key wins; the fallback covers objects inserted earlier in this save, whose key is
// so far recorded only in `assigned_`. A result of 0 means there is no row to point at, and
// callers skip such objects.
int64_t StoreSaveWriter::keyOf(const ObjectID& id) const {
    if (int64_t pk = id.primaryKey()) {
        return pk;
    }
    return assignedKey(id);
}

// Clears the object's side of its relationships: `ownColumn` picks the join column that holds this
// entity's keys, so with `pk` 5 and own column b the condition is `b = 5`. Rows are removed
// whatever object is at the other end.
bool StoreSaveWriter::deleteJoinRows(const EntityDescription& entity, int64_t pk) {
    for (const auto& r : entity.relationships()) {
        if (!db_.run(
                "DELETE FROM " + quoteIdentifier(r.joinTable) + " WHERE " + ownColumn(r) + " = ?",
                {Value(pk)}, &failure_)) {
            return false;
        }
    }
    return true;
}

bool StoreSaveWriter::deleteObjects(const std::vector<ObjectID>& deletes) {
    for (const ObjectID& id : deletes) {
        int64_t pk = id.primaryKey();
        // No primary key means no stored row, so there is nothing to delete and the save goes on.
        if (!pk) {
            continue;
        }
        if (!db_.run("DELETE FROM " + quoteIdentifier(id.entity()->name()) + " WHERE pf_pk = ?",
                     {Value(pk)}, &failure_) ||
            !deleteJoinRows(*id.entity(), pk)) {
            return fail("Unable to delete an object");
        }
    }
    return true;
}

// The key of a stored row that shares a complete uniqueness constraint with `insert`, or 0.
bool StoreSaveWriter::findStoredDuplicate(const SaveInsert& insert, int64_t& existing) {
    const EntityDescription& entity = *insert.id.entity();
    // The return value tells whether the lookup worked, not whether a duplicate was found. Callers
    // must look at `existing`, where 0 means none.
    existing = 0;
    for (const auto& constraint : entity.uniquenessConstraints()) {
        std::string where;
        std::vector<Value> key;
        for (size_t index : constraint) {
            where += (where.empty() ? "" : " AND ") +
                     quoteIdentifier(entity.attributes()[index].name) + " = ?";
            key.push_back(insert.values[index]);
        }
        // SQLite's unique indexes treat nulls as distinct, so a key with a null part cannot
        // collide. For a constraint on two attributes, the values ("a", null) are passed over and
        // the next constraint is tried.
        if (std::any_of(key.begin(), key.end(), [](const Value& v) { return v.isNull(); })) {
            continue;
        }
        SQLiteStatement find = db_.prepare(
            "SELECT pf_pk FROM " + quoteIdentifier(entity.name()) + " WHERE " + where + " LIMIT 1",
            &failure_);
        if (!find || !find.bindAll(key)) {
            return false;
        }
        int rc = find.step();
        // Constraints are tried in declared order and the first match decides which row the insert
        // merges into.
        if (rc == SQLITE_ROW) {
            existing = find.columnInt(0);
            return true;
        }
        if (rc != SQLITE_DONE) {
            failure_ = sqliteError(db_.handle(), rc, "Unique lookup failed");
            return false;
        }
    }
    return true;
}

// A second insert of a stored key becomes an update of the stored object, whose relationships
// the insert's replace.
bool StoreSaveWriter::mergeInsert(size_t index, const SaveInsert& insert, int64_t existing) {
    const EntityDescription& entity = *insert.id.entity();
    std::string set;
    for (const auto& a : entity.attributes()) {
        set += (set.empty() ? "" : ", ") + quoteIdentifier(a.name) + " = ?";
    }
    // The statement has one mark per attribute and a last one for `pf_pk`, so the existing key
    // must come after the attribute values. `insert.values` has to be in the entity's attribute
    // order.
    std::vector<Value> values = insert.values;
    values.push_back(Value(existing));
    // Without attributes the SET list would be empty and the SQL invalid; the merge is then just
    // the bookkeeping below.
    if (!entity.attributes().empty() &&
        !db_.run("UPDATE " + quoteIdentifier(entity.name()) + " SET " + set + " WHERE pf_pk = ?",
                 values, &failure_)) {
        return false;
    }
    // From here `keyOf` gives the stored row's key for the inserted ID, so relationships written
    // later attach to that row. The position in the list is kept too, because
    // `writeInsertRelationships` must know which inserts were merged.
    assigned_[insert.id.resolved()] = existing;
    mergedInserts_.emplace_back(index, existing);
    merged_.insert(index);
    return true;
}

bool StoreSaveWriter::insertRow(const SaveInsert& insert) {
    const EntityDescription& entity = *insert.id.entity();
    // Each column brings its own leading comma, so two attributes x and y give `(pf_pk, "x", "y")
    // VALUES (NULL, ?, ?)` and an entity without attributes still gives valid SQL. The NULL makes
    // SQLite choose the key.
    std::string columns, marks;
    for (const auto& a : entity.attributes()) {
        columns += ", " + quoteIdentifier(a.name);
        marks += ", ?";
    }
    if (!db_.run("INSERT INTO " + quoteIdentifier(entity.name()) + " (pf_pk" + columns +
                     ") VALUES (NULL" + marks + ")",
                 insert.values, &failure_)) {
        if (isUniqueConstraintError(failure_)) {
            failure_.code = kManagedObjectConstraintMergeError;
        }
        return false;
    }
    // Must be read before another insert on this connection, which would replace the last row id.
    assigned_[insert.id.resolved()] = sqlite3_last_insert_rowid(db_.handle());
    return true;
}

bool StoreSaveWriter::insertObjects(const std::vector<SaveInsert>& inserts) {
    // Rows are written one by one, so a later insert also finds those made earlier in the same
    // save. If inserts 0 and 3 carry the same complete key, 0 makes the row and 3 is merged into
    // it.
    for (size_t n = 0; n < inserts.size(); ++n) {
        int64_t existing = 0;
        if (!findStoredDuplicate(inserts[n], existing) ||
            !(existing ? mergeInsert(n, inserts[n], existing) : insertRow(inserts[n]))) {
            return fail("Unable to save an object");
        }
    }
    return true;
}

bool StoreSaveWriter::writeJoin(const RelationshipDescription& r, int64_t owner,
                                const ObjectID& target, bool add) {
    int64_t other = keyOf(target);
    if (!owner || !other) {
        return true;  // an object that is not (or no longer) stored
    }
    // The pair may already be there, for example when both ends of a relationship list each other,
    // so a repeated add is ignored. `joinRow` orders the keys as (a, b) for the insert and the
    // delete alike.
    return db_.run(
        add ? "INSERT OR IGNORE INTO " + quoteIdentifier(r.joinTable) + " (a, b) VALUES (?, ?)"
            : "DELETE FROM " + quoteIdentifier(r.joinTable) + " WHERE a = ? AND b = ?",
        joinRow(r, owner, other), &failure_);
}

bool StoreSaveWriter::writeInsertRelationships(const std::vector<SaveInsert>& inserts) {
    // Runs after `insertObjects` has handled the whole list: a target may be inserted later in the
    // list than its owner, and before it has a key `writeJoin` would silently skip the pair.
    for (size_t n = 0; n < inserts.size(); ++n) {
        const SaveInsert& insert = inserts[n];
        const EntityDescription& entity = *insert.id.entity();
        int64_t owner = keyOf(insert.id);
        // The relationships of an insert merged into a stored object replace that object's.
        if (isMerged(n) && !deleteJoinRows(entity, owner)) {
            return fail("Unable to save a relationship");
        }
        for (size_t i = 0; i < insert.relationships.size(); ++i) {
            for (const ObjectID& target : insert.relationships[i]) {
                if (!writeJoin(entity.relationships()[i], owner, target, true)) {
                    return fail("Unable to save a relationship");
                }
            }
        }
    }
    return true;
}

// Sets the changed attributes and leaves the other columns alone. `update.attributes` must not be
// empty, or the SET list would be; `applyUpdatedAttributes` checks this.
bool StoreSaveWriter::updateAttributes(const SaveUpdate& update, int64_t pk) {
    const EntityDescription& entity = *update.id.entity();
    std::string set;
    std::vector<Value> values;
    for (const auto& [index, value] : update.attributes) {
        set +=
            (set.empty() ? "" : ", ") + quoteIdentifier(entity.attributes()[index].name) + " = ?";
        values.push_back(value);
    }
    values.push_back(Value(pk));
    if (db_.run("UPDATE " + quoteIdentifier(entity.name()) + " SET " + set + " WHERE pf_pk = ?",
                values, &failure_)) {
        return true;
    }
    // Unlike an insert, an update that collides with another row is not merged: the save fails
    // with an error that names the entity.
    if (isUniqueConstraintError(failure_)) {
        failure_.code = kManagedObjectConstraintMergeError;
        failure_.failureReason =
            "Another " + entity.name() + " already holds a value that must be unique";
    }
    return fail("Unable to save an object");
}

bool StoreSaveWriter::updateRelationships(const SaveUpdate& update, int64_t pk) {
    const EntityDescription& entity = *update.id.entity();
    for (const RelationshipChange& change : update.relationships) {
        const RelationshipDescription& r = entity.relationships()[change.relationship];
        // Removals go first, so a target listed in both `removed` and `added` ends up related.
        for (const ObjectID& target : change.removed) {
            if (!writeJoin(r, pk, target, false)) {
                return fail("Unable to save a relationship");
            }
        }
        for (const ObjectID& target : change.added) {
            if (!writeJoin(r, pk, target, true)) {
                return fail("Unable to save a relationship");
            }
        }
    }
    return true;
}

// Updates of objects without a key are passed over, as are those that change relationships alone,
// which `applyUpdatedRelationships` handles.
bool StoreSaveWriter::applyUpdatedAttributes(const std::vector<SaveUpdate>& updates) {
    for (const SaveUpdate& update : updates) {
        int64_t pk = keyOf(update.id);
        if (pk && !update.attributes.empty() && !updateAttributes(update, pk)) {
            return false;
        }
    }
    return true;
}

// Added targets may be objects inserted in this save, so their keys must be in `assigned_` by the
// time this runs.
bool StoreSaveWriter::applyUpdatedRelationships(const std::vector<SaveUpdate>& updates) {
    for (const SaveUpdate& update : updates) {
        int64_t pk = keyOf(update.id);
        if (pk && !updateRelationships(update, pk)) {
            return false;
        }
    }
    return true;
}

}  // namespace pf::detail

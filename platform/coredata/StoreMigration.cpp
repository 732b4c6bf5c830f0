/*
 * Lets a migration step rewrite the stored objects of one entity. forEachObject reads the entity's
 * rows, passes each to the callback as a MigrationObject, and writes back the attributes that
 * setValue marked as changed. Names are looked up in the model the migration was given, so its
 * columns must already be in the table.
 */
#include "platform/coredata/StoreMigration.h"

#include "platform/coredata/CoreDataErrors.h"
#include "platform/coredata/internal/SQLiteStatement.h"

namespace pf {

Value MigrationObject::value(std::string_view key) const {
    const AttributeDescription* a = entity_.attribute(key);
    PF_ASSERT_PARAM(a != nullptr);
    return values_[a->index];
}

void MigrationObject::setValue(std::string_view key, Value value) {
    const AttributeDescription* a = entity_.attribute(key);
    PF_ASSERT_PARAM(a != nullptr);
    values_[a->index] = std::move(value);
    // Marks the attribute even if the new value equals the old one, so it will be written.
    changed_[a->index] = true;
}

bool StoreMigration::forEachObject(const std::string& entityName,
                                   const std::function<void(MigrationObject&)>& visit,
                                   Error* error) {
    const EntityDescription* entity = model_.entity(entityName);
    if (!entity) {
        return setError(
            error, coreDataError(kMigrationError, "Migration failed", "No entity " + entityName));
    }
    const auto& attributes = entity->attributes();
    std::string columns = "pf_pk";
    for (const auto& a : attributes) {
        columns += ", " + detail::quoteIdentifier(a.name);
    }
    detail::SQLiteStatement select =
        db_.prepare("SELECT " + columns + " FROM " + detail::quoteIdentifier(entity->name()) +
                        " ORDER BY pf_pk",
                    error, false);
    if (!select) {
        return false;
    }
    // Read everything first: updating rows under an open cursor over the same table is
    // allowed by SQLite but easy to get wrong.
    std::vector<std::pair<int64_t, std::vector<Value>>> rows;
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        std::vector<Value> values;
        for (size_t i = 0; i < attributes.size(); ++i) {
            values.push_back(select.column(static_cast<int>(i) + 1, attributes[i].type));
        }
        rows.emplace_back(select.columnInt(0), std::move(values));
    }
    if (rc != SQLITE_DONE) {
        return setError(error, detail::sqliteError(db_.handle(), rc, "Migration read failed"));
    }
    // Replacing the statement lets go of the finished cursor before the first UPDATE touches the
    // table.
    select = detail::SQLiteStatement();
    for (auto& [pk, values] : rows) {
        MigrationObject object(*entity, std::move(values));
        visit(object);
        std::string set;
        std::vector<Value> bindings;
        for (size_t i = 0; i < attributes.size(); ++i) {
            // Only marked attributes are updated: two of them give "a = ?, b = ?" and three
            // bindings, the key being last. An object left unchanged costs no statement.
            if (object.changed()[i]) {
                set += (set.empty() ? "" : ", ") + detail::quoteIdentifier(attributes[i].name) +
                       " = ?";
                bindings.push_back(object.values()[i]);
            }
        }
        if (set.empty()) {
            continue;
        }
        bindings.push_back(Value(pk));
        if (!db_.run("UPDATE " + detail::quoteIdentifier(entity->name()) + " SET " + set +
                         " WHERE pf_pk = ?",
                     bindings, error)) {
            // Earlier rows are already updated by now. The step must pass the failure on, so that
            // the transaction around the store's opening rolls them back.
            return false;
        }
    }
    return true;
}

}  // namespace pf

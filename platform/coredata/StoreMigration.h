// Migration of a store made with an older model version. Opening a store adds the tables,
// columns and indexes the current model has and the file lacks (new attributes get their
// default values), then runs the custom steps from the file's version up, all in one
// transaction: a failing step leaves the file as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

namespace detail {
class SQLiteConnection;
}

// One stored object during a migration: read and change its attributes by name.
class MigrationObject {
  public:
    const EntityDescription& entity() const { return entity_; }
    Value value(std::string_view key) const;
    void setValue(std::string_view key, Value value);

    MigrationObject(const EntityDescription& entity, std::vector<Value> values)
        : entity_(entity), values_(std::move(values)), changed_(values_.size(), false) {}
    const std::vector<Value>& values() const { return values_; }
    const std::vector<bool>& changed() const { return changed_; }

  private:
    const EntityDescription& entity_;
    std::vector<Value> values_;
    std::vector<bool> changed_;
};

class StoreMigration {
  public:
    int sourceVersion() const { return sourceVersion_; }
    const ManagedObjectModel& model() const { return model_; }

    // Calls `visit` with every stored object of the entity and writes back what it changed.
    bool forEachObject(const std::string& entityName,
                       const std::function<void(MigrationObject&)>& visit, Error* error);

    StoreMigration(const ManagedObjectModel& model, detail::SQLiteConnection& db, int source)
        : model_(model), db_(db), sourceVersion_(source) {}

  private:
    const ManagedObjectModel& model_;
    detail::SQLiteConnection& db_;
    int sourceVersion_;
};

// A custom step from `fromVersion` to the next version.
struct MigrationStep {
    int fromVersion = 1;
    std::function<bool(StoreMigration& migration, Error* error)> migrate;
};

struct StoreOptions {
    std::vector<MigrationStep> migrationSteps;
};

}  // namespace pf

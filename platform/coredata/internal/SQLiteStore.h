// The store behind a PersistentStoreCoordinator: the SQLite connection, the interned object
// IDs and every read and save the contexts make. Internal to the object store.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/ObjectID.h"
#include "platform/coredata/StoreMigration.h"
#include "platform/coredata/internal/ObjectIDTable.h"
#include "platform/coredata/internal/OrderedRows.h"
#include "platform/coredata/internal/SQLiteStatement.h"
#include "platform/coredata/internal/StoreTypes.h"

namespace pf::detail {

class StoreSaveWriter;

class SQLiteStore {
  public:
    SQLiteStore(std::shared_ptr<const ManagedObjectModel> model, std::string path);
    ~SQLiteStore();
    SQLiteStore(const SQLiteStore&) = delete;
    SQLiteStore& operator=(const SQLiteStore&) = delete;

    // Opens the file, creating or migrating it; see PersistentStoreCoordinator::open.
    bool open(const StoreOptions& options, Error* error);

    const std::shared_ptr<const ManagedObjectModel>& model() const { return model_; }
    const std::string& path() const { return path_; }
    std::string storeUUID() const;
    Value::Dictionary metadata() const;
    void setMetadata(Value::Dictionary metadata);

    // What the contexts ask of the store. All of them are thread-safe.
    ObjectID temporaryID(const EntityDescription& entity) const;
    // With `columns`, only those attributes (by index) are read; the others are left nil.
    bool fetchSnapshots(const FetchRequest& request, const EntityDescription& entity, size_t limit,
                        std::vector<Snapshot>& out, Error* error,
                        const std::vector<size_t>* columns = nullptr);
    // The stored rows as IDs with the values of `columns` (attribute indexes, in that order).
    bool fetchRows(const FetchRequest& request, const EntityDescription& entity, size_t limit,
                   const std::vector<size_t>& columns, std::vector<ObjectIDRow>& out, Error* error);
    std::optional<size_t> count(const FetchRequest& request, const EntityDescription& entity,
                                Error* error);
    std::optional<std::vector<Value>> fetchValues(const FetchRequest& request,
                                                  const EntityDescription& entity, Error* error);
    // Adds to `out` those of `ids` whose stored rows match the request's predicate.
    bool matchingIDs(const FetchRequest& request, const EntityDescription& entity,
                     const std::vector<ObjectID>& ids, std::unordered_set<const ObjectIDImpl*>& out,
                     Error* error);
    // False when the object is not stored (never saved, or deleted).
    bool snapshot(const ObjectID& id, Snapshot& out, Error* error);
    bool relatedIDs(const ObjectID& id, const RelationshipDescription& relationship,
                    std::vector<ObjectID>& out, Error* error);
    bool save(const SaveRequest& request, SaveOutcome& outcome, Error* error);
    bool hasUnsavedMetadata() const;

  private:
    bool openLocked(const StoreOptions& options, Error* error);
    // Why opening failed: the code and description of the error, the cause underneath.
    struct OpenFailure;
    bool connectLocked(Error& cause);
    bool prepareTablesLocked(const StoreOptions& options, OpenFailure& failure);
    bool migrateLocked(const StoreOptions& options, int fromVersion, OpenFailure& failure);
    struct FetchPlan {
        std::string sql;
        std::vector<Value> bindings;
        // The attributes of result columns 1, 2, ...: the selected ones, then, when the
        // caller sorts, the sort keys not among them.
        std::vector<size_t> read;
        bool sortAfter = false;  // the rows come unsorted: the caller sorts them
        size_t tableRows = 0;    // the table's estimated rows, when a long list asked for it
    };
    // The SELECT of a fetch: the primary key, then `plan.read`. `narrow` (a few columns) lets
    // a scan of every row leave sorting to the caller.
    bool planFetch(const FetchRequest& request, const EntityDescription& entity, size_t limit,
                   const std::vector<size_t>& selected, bool narrow, FetchPlan& plan, Error* error);
    // Gives rows first.. of `out` the IDs of `keys`, in order.
    void internRowsLocked(const EntityDescription& entity, const std::vector<int64_t>& keys,
                          std::vector<ObjectIDRow>& out, size_t first);
    ObjectID permanentIDLocked(const EntityDescription& entity, int64_t pk);
    ObjectID liveIDLocked(const EntityDescription& entity, int64_t pk);
    void internLocked(const ObjectID& id);
    std::string selectColumns(const EntityDescription& entity) const;
    size_t rowEstimate(const EntityDescription& entity);
    bool saveLocked(const SaveRequest& request, SaveOutcome& outcome, Error* error);
    void adoptSavedKeysLocked(const SaveRequest& request, const StoreSaveWriter& writer,
                              SaveOutcome& outcome);

    const std::shared_ptr<const ManagedObjectModel> model_;
    const std::string path_;
    mutable std::mutex mutex_;
    SQLiteConnection db_;
    std::string uuid_;
    Value::Dictionary metadata_;
    bool metadataDirty_ = false;
    ObjectIDTable interned_;
    OrderedRows orderedRows_;
};

}  // namespace pf::detail

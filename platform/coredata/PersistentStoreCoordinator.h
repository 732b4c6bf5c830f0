// One store file: an SQLite database with a table per entity, a join table per relationship
// and a metadata table holding the model's name and version. Opening migrates an older
// file; every context on the store reads and saves through this object, from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/ObjectID.h"
#include "platform/coredata/ObjectIDTable.h"
#include "platform/coredata/SQLiteStatement.h"
#include "platform/coredata/StoreMigration.h"
#include "platform/coredata/StoreTypes.h"

namespace pf {

namespace detail {
class StoreSaveWriter;
}

class PersistentStoreCoordinator {
  public:
    // Opens (creating when missing) the store at `path` for `model`. A file made by an older
    // version of the model is migrated (see StoreMigration.h); a file of another model or of
    // a newer version is refused and left untouched.
    static std::shared_ptr<PersistentStoreCoordinator> open(
        std::shared_ptr<const ManagedObjectModel> model, const std::string& path,
        const StoreOptions& options = {}, Error* error = nullptr);

    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    const std::shared_ptr<const ManagedObjectModel>& model() const { return model_; }
    const std::string& path() const { return path_; }
    std::string storeUUID() const;

    // The store's own dictionary of keys and values; a new one is written with the next save
    // of a context on this store.
    Value::Dictionary metadata() const;
    void setMetadata(Value::Dictionary metadata);

    // Store internals for ManagedObjectContext. All of them are thread-safe.
    ObjectID temporaryID(const EntityDescription& entity) const;
    // With `columns`, only those attributes (by index) are read; the others are left nil.
    bool fetchSnapshots(const FetchRequest& request, const EntityDescription& entity, size_t limit,
                        std::vector<detail::Snapshot>& out, Error* error,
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
                     const std::vector<ObjectID>& ids,
                     std::unordered_set<const detail::ObjectIDImpl*>& out, Error* error);
    // False when the object is not stored (never saved, or deleted).
    bool snapshot(const ObjectID& id, detail::Snapshot& out, Error* error);
    bool relatedIDs(const ObjectID& id, const RelationshipDescription& relationship,
                    std::vector<ObjectID>& out, Error* error);
    bool save(const detail::SaveRequest& request, detail::SaveOutcome& outcome, Error* error);
    bool hasUnsavedMetadata() const;

  private:
    PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model, std::string path);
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
    ObjectID permanentIDLocked(const EntityDescription& entity, int64_t pk);
    ObjectID liveIDLocked(const EntityDescription& entity, int64_t pk);
    void internLocked(const ObjectID& id);
    std::string selectColumns(const EntityDescription& entity) const;
    size_t rowEstimate(const EntityDescription& entity);
    bool saveLocked(const detail::SaveRequest& request, detail::SaveOutcome& outcome, Error* error);
    void adoptSavedKeysLocked(const detail::SaveRequest& request,
                              const detail::StoreSaveWriter& writer, detail::SaveOutcome& outcome);

    const std::shared_ptr<const ManagedObjectModel> model_;
    const std::string path_;
    mutable std::mutex mutex_;
    detail::SQLiteConnection db_;
    std::string uuid_;
    Value::Dictionary metadata_;
    bool metadataDirty_ = false;
    detail::ObjectIDTable interned_;
};

}  // namespace pf

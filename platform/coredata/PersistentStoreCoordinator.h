// One store file: an SQLite database with a table per entity, a join table per relationship
// and a metadata table holding the model's name and version. Opening migrates an older
// file; every context on the store reads and saves through this object, from any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/StoreMigration.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

namespace detail {
class SQLiteStore;
}

class PersistentStoreCoordinator {
  public:
    // Opens (creating when missing) the store at `path` for `model`. A file made by an older
    // version of the model is migrated (see StoreMigration.h); a file of another model or of
    // a newer version is refused and left untouched.
    static std::shared_ptr<PersistentStoreCoordinator> open(
        std::shared_ptr<const ManagedObjectModel> model, const std::string& path,
        const StoreOptions& options = {}, Error* error = nullptr);

    // True when `error` from `open` (or a save) says the disk took no writes: full, read-only,
    // a failed read or write, the file locked. The file itself may be sound.
    static bool isStorageFailure(const Error& error);

    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    const std::shared_ptr<const ManagedObjectModel>& model() const;
    const std::string& path() const;
    std::string storeUUID() const;

    // The store's own dictionary of keys and values; a new one is written with the next save
    // of a context on this store.
    Value::Dictionary metadata() const;
    void setMetadata(Value::Dictionary metadata);

    // What the object store's own contexts read and save through.
    detail::SQLiteStore& sqliteStore() const { return *store_; }

  private:
    explicit PersistentStoreCoordinator(std::unique_ptr<detail::SQLiteStore> store);

    const std::unique_ptr<detail::SQLiteStore> store_;
};

}  // namespace pf

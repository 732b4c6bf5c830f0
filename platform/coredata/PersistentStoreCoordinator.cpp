// PersistentStoreCoordinator: the public face of one store file over its SQLiteStore.
#include "platform/coredata/PersistentStoreCoordinator.h"

#include <sqlite3.h>

#include "platform/coredata/internal/SQLiteStatement.h"
#include "platform/coredata/internal/SQLiteStore.h"

namespace pf {

std::shared_ptr<PersistentStoreCoordinator> PersistentStoreCoordinator::open(
    std::shared_ptr<const ManagedObjectModel> model, const std::string& path,
    const StoreOptions& options, Error* error) {
    PF_ASSERT_PARAM(model != nullptr);
    PF_ASSERT_PARAM(!path.empty());
    // Owned locally until open succeeds, so a failed open destroys the store and the caller gets
    // nullptr with the error that the store reported.
    auto store = std::make_unique<detail::SQLiteStore>(std::move(model), path);
    if (!store->open(options, error)) {
        return nullptr;
    }
    return std::shared_ptr<PersistentStoreCoordinator>(
        new PersistentStoreCoordinator(std::move(store)));
}

bool PersistentStoreCoordinator::isStorageFailure(const Error& error) {
    // Walks from the outer error towards its causes. The first one that carries an SQLite code
    // decides the answer, and deeper ones are not consulted.
    for (const Error* e = &error; e; e = e->underlyingError.get()) {
        auto code = e->userInfo.find(detail::kSQLiteErrorDomainKey);
        if (code == e->userInfo.end()) {
            continue;
        }
        // The low byte is the primary result code, so an extended code such as SQLITE_IOERR_READ
        // (266) counts as SQLITE_IOERR (10). A value that is not an integer is treated as
        // SQLITE_OK and gives false.
        switch (code->second.integer().value_or(SQLITE_OK) & 0xff) {
            case SQLITE_FULL:
            case SQLITE_READONLY:
            case SQLITE_IOERR:
            case SQLITE_PERM:
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
            case SQLITE_NOMEM:
                return true;
            default:
                return false;
        }
    }
    return false;
}

PersistentStoreCoordinator::PersistentStoreCoordinator(std::unique_ptr<detail::SQLiteStore> store)
    : store_(std::move(store)) {}

// Defined here, where SQLiteStore is a complete type, as unique_ptr needs in order to delete it.
PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

const std::shared_ptr<const ManagedObjectModel>& PersistentStoreCoordinator::model() const {
    return store_->model();
}

const std::string& PersistentStoreCoordinator::path() const {
    return store_->path();
}

std::string PersistentStoreCoordinator::storeUUID() const {
    return store_->storeUUID();
}

// Returned by value; changes reach the store through setMetadata.
Value::Dictionary PersistentStoreCoordinator::metadata() const {
    return store_->metadata();
}

void PersistentStoreCoordinator::setMetadata(Value::Dictionary metadata) {
    store_->setMetadata(std::move(metadata));
}

}  // namespace pf

// The Dropbox engine's view of its state store: the delta cursor and date kept in the store's
// metadata, the lookups of remote records and local deletions, and the local side of a
// comparison. Everything runs on the state context's queue (inside context()->perform).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VLCore/CoreData/Dropbox/VLDropboxFileState.h"
#include "VLCore/CoreData/Dropbox/VLDropboxLocalDelete.h"
#include "VLCore/Sync/LocalFileState.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"

inline constexpr const char* kVLDropboxDeltaCursorKey = "deltaCursor";
inline constexpr const char* kVLDropboxDeltaDateKey = "deltaDate";

class VLDropboxSyncState {
  public:
    explicit VLDropboxSyncState(std::shared_ptr<pf::PersistentStoreCoordinator> store);

    const std::shared_ptr<pf::ManagedObjectContext>& context() const { return context_; }

    pf::Value::Dictionary storeMetadata() const;
    void setStoreMetadata(pf::Value::Dictionary metadata);
    std::optional<std::string> lastDeltaCursor() const;
    void setLastDeltaCursor(const std::optional<std::string>& cursor);
    std::optional<pf::Date> lastDeltaDate() const;
    void setLastDeltaDate(const std::optional<pf::Date>& date);
    // When the last complete delta pass ended; none before the first.
    std::optional<pf::Date> lastSyncDate() const { return lastDeltaDate(); }

    // The record of a remote path, ignoring case. False when the store could not be read
    // (then `out` is null and the caller must not take the file for unknown); true with a
    // null `out` when there is no record.
    bool remoteStateWithPath(const std::string& remotePath,
                             std::shared_ptr<VLDropboxFileState>& out, pf::Error* error = nullptr);
    // The deletion record of a local path (standardized, exact case); same answers as above.
    bool localDeleteRecordWithPath(const std::string& localPath,
                                   std::shared_ptr<VLDropboxLocalDelete>& out,
                                   pf::Error* error = nullptr);
    // Records (or moves forward to now, or to `noticed` when given) the deletion of a local
    // file.
    bool markDeletedLocalFileAtPath(const std::string& localPath, pf::Error* error = nullptr,
                                    std::optional<pf::Date> noticed = std::nullopt);
    // The local side of a path: the file's date and size; a deleted file's deletion record;
    // nullopt without an error when neither exists, nullopt with one when reading failed.
    std::optional<LocalFileState> localStateWithPath(const std::string& localPath,
                                                     pf::Error* error = nullptr);

    // Saves records and metadata together: a failed save leaves both as they were on disk.
    bool save(pf::Error* error = nullptr) { return context_->save(error); }

  private:
    std::shared_ptr<pf::PersistentStoreCoordinator> store_;
    std::shared_ptr<pf::ManagedObjectContext> context_;
};

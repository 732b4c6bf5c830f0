// The Dropbox engine's own small store "DropboxState": what it knows of each remote file
// ("FileState") and the local deletions it noticed ("LocalDelete"). It holds no journal
// content: deleting the file makes the next start a first sync.
#pragma once

#include <memory>
#include <string>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/foundation/Error.h"

inline constexpr const char* kVLDropboxStateModelName = "DropboxState";
inline constexpr int kVLDropboxStateModelVersion = 1;

std::shared_ptr<const pf::ManagedObjectModel> VLDropboxStateModel();

class VLDropboxStateStore {
  public:
    // Opens (creating when missing) the sync-state store at `path`, or nullptr with the
    // store's error: a file that is not such a store is refused and left as it is.
    static std::shared_ptr<pf::PersistentStoreCoordinator> prepareStoreAtURL(
        const std::string& path, pf::Error* error = nullptr);
};

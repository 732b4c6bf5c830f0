// Lookups and metadata of the Dropbox sync-state store.
#include "VLCore/Sync/VLDropboxSyncState.h"

#include "VLCore/Sync/VLDropboxPathMapper.h"
#include "platform/coredata/Predicate.h"
#include "platform/foundation/FileManager.h"

namespace {

// Reads and writes the sync state: a metadata dictionary on the store, and records in a managed
// object context. Record lookups go through one fetch helper that returns false when the store
// could not be read, and true with a null result when nothing matches. The metadata setters change
// a copy of the dictionary and hand it back whole. Nothing here saves, so callers must call save()
// for changes to last. The local side of a path joins the disk and the deletion records, with an
// existing file taking precedence.
template <class T>
bool fetchOne(pf::ManagedObjectContext& context, const char* entity, const char* key,
              const std::string& value, std::shared_ptr<T>& out, pf::Error* error) {
    // Cleared first, so a pointer the caller reuses cannot keep an earlier record after a failed
    // or empty fetch.
    out.reset();
    pf::FetchRequest request(entity,
                             pf::Predicate::parse("%K == %@", {pf::Value(key), pf::Value(value)}));
    request.fetchLimit = 1;
    auto found = context.executeFetchRequest(request, error);
    if (!found) {
        return false;
    }
    if (!found->empty()) {
        out = std::dynamic_pointer_cast<T>(found->front());
    }
    return true;
}

}  // namespace

// The context is built from the member store_, not from the moved parameter. This relies on store_
// being declared before context_.
VLDropboxSyncState::VLDropboxSyncState(std::shared_ptr<pf::PersistentStoreCoordinator> store)
    : store_(std::move(store)),
      context_(pf::ManagedObjectContext::make(pf::ConcurrencyType::PrivateQueue, store_)) {}

pf::Value::Dictionary VLDropboxSyncState::storeMetadata() const {
    return store_->metadata();
}

void VLDropboxSyncState::setStoreMetadata(pf::Value::Dictionary metadata) {
    store_->setMetadata(std::move(metadata));
}

std::optional<std::string> VLDropboxSyncState::lastDeltaCursor() const {
    auto metadata = storeMetadata();
    auto it = metadata.find(kVLDropboxDeltaCursorKey);
    // A value that is not a string counts as no cursor, like a missing key.
    if (it == metadata.end() || !it->second.string()) {
        return std::nullopt;
    }
    return *it->second.string();
}

void VLDropboxSyncState::setLastDeltaCursor(const std::optional<std::string>& cursor) {
    // Starts from the present dictionary so that other entries survive: clearing the cursor leaves
    // the delta date in place.
    auto metadata = storeMetadata();
    if (cursor) {
        metadata[kVLDropboxDeltaCursorKey] = pf::Value(*cursor);
    } else {
        metadata.erase(kVLDropboxDeltaCursorKey);
    }
    setStoreMetadata(std::move(metadata));
}

std::optional<pf::Date> VLDropboxSyncState::lastDeltaDate() const {
    auto metadata = storeMetadata();
    auto it = metadata.find(kVLDropboxDeltaDateKey);
    return it == metadata.end() ? std::nullopt : it->second.date();
}

void VLDropboxSyncState::setLastDeltaDate(const std::optional<pf::Date>& date) {
    auto metadata = storeMetadata();
    if (date) {
        metadata[kVLDropboxDeltaDateKey] = pf::Value(*date);
    } else {
        metadata.erase(kVLDropboxDeltaDateKey);
    }
    setStoreMetadata(std::move(metadata));
}

bool VLDropboxSyncState::remoteStateWithPath(const std::string& remotePath,
                                             std::shared_ptr<VLDropboxFileState>& out,
                                             pf::Error* error) {
    // Matches on the folded key, so "/Journal/A" and "/journal/a" find the same record.
    return fetchOne(*context_, VLDropboxFileState::entityName(),
                    VLDropboxFileStateAttributes::remotePathKey,
                    VLDropboxFileState::remotePathKeyFor(remotePath), out, error);
}

bool VLDropboxSyncState::localDeleteRecordWithPath(const std::string& localPath,
                                                   std::shared_ptr<VLDropboxLocalDelete>& out,
                                                   pf::Error* error) {
    // Must be standardized just as markDeletedLocalFileAtPath does when it stores the path, or the
    // record would not be found and a second one would be inserted.
    return fetchOne(*context_, VLDropboxLocalDelete::entityName(),
                    VLDropboxLocalDeleteAttributes::localPath,
                    VLDropboxPathMapper::standardizedPath(localPath), out, error);
}

bool VLDropboxSyncState::markDeletedLocalFileAtPath(const std::string& localPath, pf::Error* error,
                                                    std::optional<pf::Date> noticed) {
    std::shared_ptr<VLDropboxLocalDelete> record;
    // Stops when the store cannot be read: inserting then could duplicate a record that exists.
    if (!localDeleteRecordWithPath(localPath, record, error)) {
        return false;
    }
    if (!record) {
        record = VLDropboxLocalDelete::insertInManagedObjectContext(context_);
        record->setLocalPath(VLDropboxPathMapper::standardizedPath(localPath));
    }
    // Overwrites the date of an existing record too. The resolution rule compares this date:
    // against a live server file with an agreed date of 10:00, a deletion at 10:05 deletes on the
    // server, while one at 9:55 downloads the file again.
    record->setLocalDeleted(noticed.value_or(pf::Date::now()));
    return true;
}

std::optional<LocalFileState> VLDropboxSyncState::localStateWithPath(const std::string& localPath,
                                                                     pf::Error* error) {
    LocalFileState state;
    state.localPath = localPath;
    // The disk is asked first, so a deletion record left from earlier does not hide a file that is
    // back.
    if (pf::FileManager::fileExists(localPath)) {
        auto attributes = pf::FileManager::attributesOfItem(localPath, error);
        if (!attributes) {
            return std::nullopt;
        }
        state.localModified = attributes->modificationDate;
        state.localBytes = attributes->size;
        return state;
    }
    std::shared_ptr<VLDropboxLocalDelete> record;
    // Both a failed read and a missing record give nullopt. Only the error tells them apart, so a
    // caller that must know has to pass one.
    if (!localDeleteRecordWithPath(localPath, record, error) || !record) {
        return std::nullopt;
    }
    state.localIsDeleted = true;
    // The deletion date takes the place of a modification date, which lets a deletion compete with
    // the server's version by date as an edit does.
    state.localModified = record->localDeleted().value_or(pf::Date());
    return state;
}

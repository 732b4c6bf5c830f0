// Refreshing index rows from the entry files: one row, staleness, removal, the full-text rows,
// package changes, the full refresh and the rebuild of the full-text index.
#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/CoreData/VLTag.h"
#include "VLCore/Model/VLErrors.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalIndexInternal.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "VLCore/Model/VLSearchIndex.h"
#include "VLCore/Model/VLSearchIndexQueue.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace {

constexpr const char* kEntriesFolder = "entries";
constexpr const char* kPhotosFolder = "photos";
// The extensions include their dot, because identifierInFolder cuts off exactly this many
// characters.
constexpr const char* kEntryExtension = ".vlentry";
constexpr const char* kPhotoExtension = ".jpg";

// "<id>.<ext>" directly inside a folder of the package gives the identifier.
std::optional<std::string> identifierInFolder(std::string_view name, std::string_view extension) {
    // A slash means the item lies deeper than the folder itself, a leading dot marks a hidden
    // file, and a name no longer than the extension would leave an empty identifier. So
    // "ABC.vlentry" gives "ABC", while ".vlentry" and "old/ABC.vlentry" give nothing.
    if (name.find('/') != std::string_view::npos || name.size() <= extension.size() ||
        !name.ends_with(extension) || name.front() == '.') {
        return std::nullopt;
    }
    return std::string(name.substr(0, name.size() - extension.size()));
}

// A package path relative to the package folder: "entries/<id>.vlentry" or "photos/<id>.jpg".
std::optional<std::string> identifierForRelativePath(std::string_view path) {
    // The slash belongs to the prefix, so that a sibling folder such as "entries2" does not match.
    const std::string entries = std::string(kEntriesFolder) + "/";
    const std::string photos = std::string(kPhotosFolder) + "/";
    if (path.starts_with(entries)) {
        return identifierInFolder(path.substr(entries.size()), kEntryExtension);
    }
    if (path.starts_with(photos)) {
        return identifierInFolder(path.substr(photos.size()), kPhotoExtension);
    }
    return std::nullopt;
}

// Symbolic links resolved and "." / ".." removed, also for items that no longer exist.
std::string resolvedPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    // A path that cannot be resolved is used as given, only tidied by its text, so this function
    // always has an answer and does not throw for file system errors.
    if (ec) {
        resolved = std::filesystem::path(path);
    }
    std::string out = resolved.lexically_normal().string();
    // Trailing slashes go, except for the root itself, because associatedEntryIDForURL appends its
    // own slash to the package path.
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

}  // namespace

// ---- one row -------------------------------------------------------------------------

VLJournalIndex::FileDates VLJournalIndex::datesOnDisk(const std::string& entryID) const {
    // A photo that is not a file of its own (a link, a folder) is no photo, as for entries.
    const std::string photo =
        VLJournalEntryFile::URLForEntryID(entryID, VLEntryFileTypePhoto, journalFile_)->path();
    auto photoAttributes = pf::FileManager::attributesOfItem(photo);
    // A missing date stands for a missing file. These two dates are what a row stores as modified
    // and photoModified, and what the staleness test compares with them.
    return FileDates{VLJournalEntryFile::entryPropertiesLastModified(entryID, journalFile_),
                     photoAttributes && photoAttributes->isRegular()
                         ? std::optional(photoAttributes->modificationDate)
                         : std::nullopt};
}

// The dates noted by readEntryFile come first, since they belong to the contents the file object
// holds. Asking the disk now could give the date of a later write and mark a row with old contents
// as up to date. The disk is asked only for files that carry no such dates.
VLJournalIndex::FileDates VLJournalIndex::knownDates(const VLJournalEntryFile& file) const {
    if (const auto* indexed = dynamic_cast<const VLIndexedEntryFile*>(&file)) {
        if (auto known = indexed->knownFileDates()) {
            return FileDates{known->entry, known->photo};
        }
    }
    return datesOnDisk(file.uuid());
}

// Gives nullptr when the entry cannot be read, with dates left untouched. Trouble with attachments
// is collected apart in attachmentErrors, so that refreshEntry can decide what to do about the
// photo.
std::shared_ptr<VLIndexedEntryFile> VLJournalIndex::readEntryFile(
    const std::string& entryID, FileDates* dates, pf::Error* error,
    VLAttachmentErrors* attachmentErrors) {
    // Weakly bound: the indexing thread never holds the index, which the destructor joins.
    auto file = std::make_shared<VLIndexedEntryFile>(weak_from_this());
    const pf::URL entryURL =
        *VLJournalEntryFile::URLForEntryID(entryID, VLEntryFileTypeEntry, journalFile_);
    const pf::URL photoURL =
        *VLJournalEntryFile::URLForEntryID(entryID, VLEntryFileTypePhoto, journalFile_);
    bool read = false;
    FileDates found;
    // Dates and contents are taken under one claim, so a row never pairs new dates with old
    // contents (that would hide the newer file from every later staleness test).
    pf::FileCoordinator coordinator;
    coordinator.prepareForReadingItemsAtURLs(
        {entryURL, photoURL}, 0, {}, 0, nullptr, [&](const std::function<void()>&) {
            // Dates first, then contents: should a writer that does not use file coordination slip
            // in between, the row gets an older date than the file has, and the next staleness
            // test reads it again. The other way round the change would go unnoticed.
            found = datesOnDisk(entryID);
            read = file->revertByReadingEntry(entryID, journalFile_, error, attachmentErrors);
        });
    if (!read) {
        return nullptr;
    }
    file->setKnownFileDates(VLIndexedEntryFile::KnownDates{found.entry, found.photo});
    if (dates) {
        *dates = found;
    }
    return file;
}

// For callers outside a full refresh: the row is looked up with a fetch of its own and never in
// the batch's map.
VLJournalIndex::EntryPtr VLJournalIndex::refreshWithEntryID(const std::string& entryID,
                                                            const ContextPtr& context,
                                                            bool forceUpdate, bool* isDeleted,
                                                            pf::Error* error) {
    return refreshRow(entryID, context, forceUpdate, isDeleted, error, false);
}

VLJournalIndex::EntryPtr VLJournalIndex::lookUpRow(const std::string& entryID,
                                                   const ContextPtr& context,
                                                   bool fromFullRefresh) {
    // The batch's map serves only a full refresh on the refresh context. Rows of a managed object
    // context must not be used in another one, so every other caller gets a fetch.
    if (!fromFullRefresh || context.get() != refreshContext_.load()) {
        return entryWithUuid(entryID, context);
    }
    // The first lookup of a full refresh loads all rows at once, so 5000 entries cost one fetch
    // and not 5000. If that fetch fails the flag stays false: this lookup falls back to a single
    // fetch, and the next one tries again.
    if (!batch_.rowsByUuidLoaded) {
        auto rows = context->executeFetchRequest(pf::FetchRequest(kVLEntryEntityName));
        if (!rows) {
            return entryWithUuid(entryID, context);
        }
        for (const auto& object : *rows) {
            if (auto row = std::dynamic_pointer_cast<VLEntry>(object)) {
                batch_.rowsByUuid[vlindex::stringValue(*row, VLEntryAttributes::uuid)] =
                    std::move(row);
            }
        }
        // Changes still waiting are written, and waited for, before the dates are read from the
        // full-text index; otherwise the dates would lag behind and current rows would be taken
        // for old ones.
        flushSearchIndexChanges(true);
        if (searchIndexQueue_) {
            searchIndexQueue_->inSearchIndex([&](VLSearchIndex& index) {
                auto rs = index.db()->executeQuery("SELECT entry_id, modified_date FROM entries;");
                while (rs && rs->next()) {
                    // Full-text rows without a date are not noted, so searchRowIsCurrent does not
                    // find them and their entries are written again.
                    if (auto id = rs->stringForColumnIndex(0); id && !rs->columnIndexIsNull(1)) {
                        batch_.searchDatesByUuid[*id] = rs->doubleForColumnIndex(1);
                    }
                }
            });
        }
        batch_.rowsByUuidLoaded = true;
    }
    auto found = batch_.rowsByUuid.find(entryID);
    // The map still holds rows that were deleted or left their context since it was loaded. They
    // count as absent, so an entry file that turns up again gets a new row.
    if (found == batch_.rowsByUuid.end() || found->second->isDeleted() ||
        !found->second->managedObjectContext()) {
        return nullptr;
    }
    return found->second;
}

// False also means "not known", as outside a full refresh; the caller then writes the full-text
// row once more, which costs time but no correctness. Only the modification date is compared, not
// the text, and it must be exactly equal.
bool VLJournalIndex::searchRowIsCurrent(const VLEntry& entry) const {
    if (!batch_.rowsByUuidLoaded || entry.managedObjectContext() != refreshContext_.load()) {
        return false;
    }
    auto found =
        batch_.searchDatesByUuid.find(vlindex::stringValue(entry, VLEntryAttributes::uuid));
    std::optional<pf::Date> modified = vlindex::dateValue(entry, VLEntryAttributes::modified);
    return found != batch_.searchDatesByUuid.end() && modified &&
           found->second == modified->unixTime();
}

// Decides in a fixed order: no entry file means the row goes, a row whose dates match the files
// stays, and everything else is read from the file. A row returned here is changed in the context
// but not saved; that is left to the caller.
VLJournalIndex::EntryPtr VLJournalIndex::refreshRow(const std::string& entryID,
                                                    const ContextPtr& context, bool forceUpdate,
                                                    bool* isDeleted, pf::Error* error,
                                                    bool fromFullRefresh) {
    PF_ASSERT_PARAM(!entryID.empty());
    PF_ASSERT_PARAM(context);
    if (isDeleted) {
        *isDeleted = false;
    }
    EntryPtr entry = lookUpRow(entryID, context, fromFullRefresh);
    // Existence is tested first and hangs on the entry file alone, so a photo left without its
    // entry does not keep a row alive.
    if (!VLJournalEntryFile::existsEntry(entryID, journalFile_)) {
        dropRow(entryID, entry, context, isDeleted);
        return nullptr;
    }
    if (entry && entry->hasChanges()) {
        // Changed here earlier but not saved yet: take what the parent learned since for the
        // attributes this context left alone, so that comparisons below are against the truth.
        context->refreshObject(entry, true);
    }
    // forceUpdate skips the comparison of dates, and an entry without a row always goes on to be
    // read.
    if (entry && !forceUpdate && !shouldRefreshEntryFromFilesystem(*entry)) {
        // The row can be up to date while the full-text index is behind. Its text is then taken
        // from the row, and the file need not be opened.
        if (!searchRowIsCurrent(*entry)) {
            updateSearchIndexEntry(*entry);
        }
        return entry;
    }
    return refreshRowFromFile(entryID, std::move(entry), context, isDeleted, error);
}

// There are three ways out: a file that was read updates or creates the row; a file not yet
// downloaded leaves the row as it was, or nullptr if there was none, and sets error; any other
// failure removes the row and sets both error and isDeleted.
VLJournalIndex::EntryPtr VLJournalIndex::refreshRowFromFile(const std::string& entryID,
                                                            EntryPtr entry,
                                                            const ContextPtr& context,
                                                            bool* isDeleted, pf::Error* error) {
    FileDates dates;
    VLAttachmentErrors attachmentErrors;
    pf::Error readError;
    std::shared_ptr<VLIndexedEntryFile> file =
        readEntryFile(entryID, &dates, &readError, &attachmentErrors);
    if (context.get() == refreshContext_.load()) {
        // Counted before the outcome is looked at, so reads that end up changing nothing count as
        // well.
        ++batch_.rowsChangedSinceSave;
    }
    if (file) {
        if (!entry) {
            entry = context->insertNewObject<VLEntry>(kVLEntryEntityName);
            // A new row goes into the map at once. Without this a second visit to the same
            // identifier within the refresh would not find it and would insert a duplicate.
            if (batch_.rowsByUuidLoaded && context.get() == refreshContext_.load()) {
                batch_.rowsByUuid[entryID] = entry;
            }
        }
        // The row has to be brought up to date first, because updateSearchIndexEntry takes text
        // and date from it.
        refreshEntry(entry, *file, &attachmentErrors, dates);
        updateSearchIndexEntry(*entry);
        return entry;
    }
    if (vlindex::isNotDownloadedError(readError)) {
        // Still in the cloud: the row keeps what it knew; the download's write refreshes it.
        pf::setError(error, readError);
        return entry;
    }
    // An entry file that cannot be read is gone for the user: the row goes as any other.
    pf::log("Removing unreadable entry %s from the index: %s", entryID.c_str(),
            readError.debugDescription().c_str());
    dropRow(entryID, entry, context, isDeleted);
    pf::setError(error, readError);
    return nullptr;
}

// The full-text row is removed by identifier even when there is no index row, so none is left
// behind on its own. isDeleted is therefore also set when there was nothing to delete.
void VLJournalIndex::dropRow(const std::string& entryID, const EntryPtr& entry,
                             const ContextPtr& context, bool* isDeleted) {
    if (isDeleted) {
        *isDeleted = true;
    }
    deleteSearchIndexEntryID(entryID);
    if (entry) {
        deleteEntryFromIndex(entry, context);
    }
}

bool VLJournalIndex::shouldRefreshEntryFromFilesystem(const VLEntry& entry) const {
    const std::string uuid = vlindex::stringValue(entry, VLEntryAttributes::uuid);
    // A row without an identifier cannot be matched to any file, so it counts as stale.
    if (uuid.empty()) {
        return true;
    }
    FileDates onDisk = datesOnDisk(uuid);
    std::optional<pf::Date> modified = vlindex::dateValue(entry, VLEntryAttributes::modified);
    std::optional<pf::Date> photoModified =
        vlindex::dateValue(entry, VLEntryAttributes::photoModified);
    // The dates are tested for equality, not for which is newer, so a file put back from a backup
    // with an older date is noticed too.
    if (!onDisk.entry || onDisk.entry != modified) {
        return true;
    }
    // Two missing dates are equal. A photo that was added, replaced with a new date or removed
    // makes them differ: a row with no photo date and a photo on disk is stale.
    return onDisk.photo != photoModified;
}

// For callers without dates at hand; knownDates supplies those that fit the contents of the file.
void VLJournalIndex::refreshEntry(const EntryPtr& entry, const VLJournalEntryFile& file,
                                  const VLAttachmentErrors* attachmentReadErrors) {
    refreshEntry(entry, file, attachmentReadErrors, knownDates(file));
}

void VLJournalIndex::refreshEntry(const EntryPtr& entry, const VLJournalEntryFile& file,
                                  const VLAttachmentErrors* attachmentReadErrors,
                                  const FileDates& dates) {
    PF_ASSERT_PARAM(entry);
    VLEntry& row = *entry;
    // Setting a managed object's attribute marks the row as changed even if the value is the same,
    // hence the comparison first.
    if (vlindex::dateValue(row, VLEntryAttributes::creationDate) != file.creationDate()) {
        row.setCreationDate(file.creationDate());
    }
    vlindex::setIfDifferent(row, VLEntryAttributes::entryText, pf::Value(file.string()));
    vlindex::setIfDifferent(row, VLEntryAttributes::starred, pf::Value(file.isStarred()));
    vlindex::setIfDifferent(row, VLEntryAttributes::uuid, pf::Value(file.uuid()));
    // This has to be the date taken together with the contents, since
    // shouldRefreshEntryFromFilesystem later looks for an exact match.
    vlindex::setIfDifferent(row, VLEntryAttributes::modified, vlindex::dateOrNull(dates.entry));
    vlindex::setIfDifferent(row, VLEntryAttributes::location,
                            file.location() ? pf::Value(*file.location()) : pf::Value());
    vlindex::setIfDifferent(row, VLEntryAttributes::weather,
                            file.weather() ? pf::Value(*file.weather()) : pf::Value());
    applyFileTags(entry, file);

    // Text, tags and the other attributes are already applied here: a photo that is still in the
    // cloud holds back only the photo part below.
    if (attachmentReadErrors) {
        auto photoError = attachmentReadErrors->find(VLEntryFileTypePhoto);
        if (photoError != attachmentReadErrors->end() &&
            vlindex::isNotDownloadedError(photoError->second)) {
            return;  // the photo state stays as it was until the photo is local
        }
    }
    std::optional<pf::Date> photoModified =
        vlindex::dateValue(row, VLEntryAttributes::photoModified);
    // An unchanged photo date, or none before and now, leaves the image cache alone and spares
    // making its images again.
    if (dates.photo == photoModified) {
        return;
    }
    if (imageCache_) {
        imageCache_->setImageFile(file.fileURLForAttachmentNamed(VLEntryFileTypePhoto),
                                  file.uuid());
    }
    row.setValue(vlindex::dateOrNull(dates.photo), VLEntryAttributes::photoModified);
}

// Takes the row out of everything that refers to it before deleting it: the image cache, the batch
// and the tags. The full-text row is not touched here; dropRow sees to that.
void VLJournalIndex::deleteEntryFromIndex(const EntryPtr& entry, const ContextPtr& context) {
    PF_ASSERT_PARAM(entry);
    PF_ASSERT_PARAM(context);
    if (imageCache_) {
        // The identifier is read while the row is still alive, as the cache knows the image by it.
        // Passing no file tells the cache that the entry has no image any more.
        std::string uuid = vlindex::stringValue(*entry, VLEntryAttributes::uuid);
        if (!uuid.empty()) {
            imageCache_->setImageFile(std::nullopt, uuid);
        }
    }
    if (context.get() == refreshContext_.load()) {
        // Tag names still waiting for this row are dropped, so that they are not applied to a
        // deleted object later.
        batch_.pendingTagNames.erase(entry->objectID());
        ++batch_.rowsChangedSinceSave;
    }
    setTags(std::nullopt, entry);
    context->deleteObject(entry);
}

// ---- full-text rows ------------------------------------------------------------------

namespace {

// Full-text changes of the indexing thread wait for its next save, up to this many.
constexpr size_t kMaximumPendingSearchChanges = 500;

}  // namespace

// On the refresh thread the change joins the batch; on any other it is written before the method
// returns. Either way the values are copied out of the row first, because a managed object must
// not be touched from the search index's queue.
void VLJournalIndex::updateSearchIndexEntry(const VLEntry& entry) {
    if (!searchIndexQueue_) {
        return;
    }
    std::string uuid = vlindex::stringValue(entry, VLEntryAttributes::uuid);
    std::string text = vlindex::stringValue(entry, VLEntryAttributes::entryText);
    std::optional<pf::Date> modified = vlindex::dateValue(entry, VLEntryAttributes::modified);
    if (onRefreshThread()) {
        // Written together with the rows they belong to, in one transaction.
        batch_.pendingSearchChanges.push_back({std::move(uuid), std::move(text), modified});
        // The limit keeps the list from growing without bound between saves: the 500th change
        // sends all of them off, without waiting for the write.
        if (batch_.pendingSearchChanges.size() >= kMaximumPendingSearchChanges) {
            flushSearchIndexChanges(false);
        }
        return;
    }
    searchIndexQueue_->inSearchIndex(
        [&](VLSearchIndex& index) { index.updateEntryWithID(uuid, text, modified, nullptr); });
}

void VLJournalIndex::deleteSearchIndexEntryID(const std::string& entryID) {
    if (!searchIndexQueue_) {
        return;
    }
    if (onRefreshThread()) {
        // A change without a text stands for a deletion; an entry whose text is empty still
        // carries an empty string. Both kinds share one list, which keeps them in the order they
        // were made.
        batch_.pendingSearchChanges.push_back({entryID, std::nullopt, std::nullopt});
        if (batch_.pendingSearchChanges.size() >= kMaximumPendingSearchChanges) {
            flushSearchIndexChanges(false);
        }
        return;
    }
    searchIndexQueue_->inSearchIndex(
        [&](VLSearchIndex& index) { index.deleteEntryWithID(entryID, nullptr); });
}

// Hands the pending changes to the write queue. With wait it returns only after they, and the
// writes queued earlier, are done. It uses the batch without a lock, so it belongs on the thread
// that fills the batch.
void VLJournalIndex::flushSearchIndexChanges(bool wait) {
    if (!searchIndexQueue_ || !searchWriteQueue_) {
        // With nowhere to write, the changes are dropped so that they do not pile up.
        batch_.pendingSearchChanges.clear();
        return;
    }
    if (!batch_.pendingSearchChanges.empty()) {
        auto changes = std::make_shared<std::vector<VLSearchIndex::EntryChange>>();
        // The swap leaves the batch empty at once, so the indexing thread can go on collecting
        // while the block works on its own vector.
        changes->swap(batch_.pendingSearchChanges);
        // The block holds the search index queue and the changes, not this object, so a pending
        // write does not keep the journal index alive.
        searchWriteQueue_->async([queue = searchIndexQueue_, changes] {
            queue->inSearchIndex(
                [&](VLSearchIndex& index) { index.applyChanges(*changes, nullptr); });
        });
    }
    if (wait) {
        // An empty block run synchronously comes back once the blocks queued before it have
        // finished, which relies on the queue running them one at a time. Waiting from a block on
        // this same queue would lock up.
        searchWriteQueue_->sync([] {});
    }
}

// ---- package changes -----------------------------------------------------------------

std::optional<std::string> VLJournalIndex::associatedEntryIDForURL(const pf::URL& url) {
    // The package path is resolved once, also when several threads ask at the same time, to save
    // file system work for every URL. The prefixes then stay fixed for the life of this object.
    std::call_once(fileMatchingOnce_, [this] {
        std::string package = resolvedPath(journalFile_->packageURL().path());
        entriesPrefix_ = package + "/" + kEntriesFolder + "/";
        photosPrefix_ = package + "/" + kPhotosFolder + "/";
    });
    // Resolved in the same way as the package path, so that a URL given through a symbolic link,
    // such as /var for /private/var on macOS, still matches the prefix.
    std::string path = resolvedPath(url.path());
    if (path.starts_with(entriesPrefix_)) {
        return identifierInFolder(std::string_view(path).substr(entriesPrefix_.size()),
                                  kEntryExtension);
    }
    if (path.starts_with(photosPrefix_)) {
        return identifierInFolder(std::string_view(path).substr(photosPrefix_.size()),
                                  kPhotoExtension);
    }
    return std::nullopt;
}

void VLJournalIndex::processChangesForURLs(const std::vector<pf::URL>& urls) {
    std::vector<std::string> entryIDs;
    for (const pf::URL& url : urls) {
        // URLs that are neither an entry nor a photo of this package are passed over. A changed
        // entry file and its changed photo both give the same identifier.
        if (auto entryID = associatedEntryIDForURL(url)) {
            entryIDs.push_back(std::move(*entryID));
        }
    }
    if (!entryIDs.empty()) {
        // The last argument is forceUpdate: a reported change alone does not force a read, the
        // dates on disk decide.
        scheduleRefreshForEntryIDs(entryIDs, true, false);
    }
}

void VLJournalIndex::processChangeForURL(const pf::URL& url) {
    processChangesForURLs({url});
}

void VLJournalIndex::performFullRefreshAndForceUpdate(bool forceUpdate) {
    // Done before the walk, so that the files it removes are not met there.
    journalFile_->removeAbandonedTemporaryFiles();
    std::vector<std::string> entryIDs;
    std::unordered_set<std::string> onDisk;
    pf::FileManager::enumerate(
        journalFile_->packageURL().path(),
        [&](const std::string& relativePath, const pf::FileAttributes& attributes) {
            if (!attributes.isDirectory()) {
                // An entry with a photo is listed twice, once for "entries/A.vlentry" and once for
                // "photos/A.jpg", whereas the set holds A once. A photo without an entry file is
                // listed as well, and refreshRow then drops its row.
                if (auto entryID = identifierForRelativePath(relativePath)) {
                    onDisk.insert(*entryID);
                    entryIDs.push_back(std::move(*entryID));
                }
            }
            return pf::FileManager::Visit::Continue;
        });
    // Rows whose files are all gone are scheduled too, so that they are removed.
    pf::FetchRequest request(kVLEntryEntityName);
    // Only the identifiers are fetched, not whole rows with their texts.
    request.propertyToFetch = VLEntryAttributes::uuid;
    std::optional<std::vector<pf::Value>> uuids;
    managedObjectContext_->performAndWait(
        [&] { uuids = managedObjectContext_->fetchValues(request); });
    // If this fetch fails, the list is taken as empty: files on disk are still refreshed, and rows
    // without files stay until a later full refresh.
    for (const pf::Value& uuid : uuids.value_or(std::vector<pf::Value>{})) {
        if (const std::string* s = uuid.string(); s && !s->empty() && !onDisk.count(*s)) {
            entryIDs.push_back(*s);
        }
    }
    scheduleRefreshForEntryIDs(entryIDs, false, forceUpdate);
}

// ---- rows by identifier --------------------------------------------------------------

VLJournalIndex::EntryPtr VLJournalIndex::entryWithUuid(const std::string& uuid,
                                                       const ContextPtr& context) const {
    PF_ASSERT_PARAM(context);
    // One row is enough, since an identifier is meant to name one entry; with duplicates it is not
    // defined which one comes back. A failed fetch and no match both give nullptr.
    pf::FetchRequest request(kVLEntryEntityName, vlindex::equalTo(VLEntryAttributes::uuid, uuid));
    request.fetchLimit = 1;
    auto rows = context->executeFetchRequest(request);
    if (!rows || rows->empty()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<VLEntry>(rows->front());
}

VLJournalIndex::EntryPtr VLJournalIndex::entryWithUuid(const std::string& uuid) const {
    return entryWithUuid(uuid, managedObjectContext_);
}

// ---- rebuilding the full-text index --------------------------------------------------

void VLJournalIndex::rebuildSearchIndexWithProgressBlock(ProgressBlock progressBlock) {
    // There must be a full-text index with a file of its own, as that file is what gets rebuilt.
    const bool indexFileURL = searchIndexQueue_ && !searchIndexQueue_->indexFileURL().isEmpty();
    PF_ASSERT_PARAM(indexFileURL);
    // The rebuild reads through a new context straight from the store, which does not see unsaved
    // changes of the main context; they are saved first so that they are included.
    managedObjectContext_->performAndWait([&] { managedObjectContext_->save(); });
    // The strong reference keeps this object, and with it the queue and the coordinator, alive
    // until the rebuild has ended.
    std::shared_ptr<VLJournalIndex> self = shared_from_this();
    pf::DispatchQueue::global(pf::QueuePriority::High)->async([self, progressBlock] {
        // Called on the background queue, so a block that touches the user interface has to change
        // threads itself. Each way out reports finished exactly once, with an error if it failed;
        // that error is a local variable and valid only during the call.
        auto report = [&](float fraction, bool finished, const pf::Error* error) {
            if (progressBlock) {
                progressBlock(fraction, finished, error);
            }
        };
        const pf::URL url = self->searchIndexQueue_->indexFileURL();
        pf::Error error;
        if (!VLSearchIndex::prepareIndexAtFileURL(url, true, &error)) {
            report(0, true, &error);
            return;
        }
        std::shared_ptr<VLSearchIndex> index = VLSearchIndex::initWithIndexFileURL(url);
        if (!index->openAndReturnError(&error)) {
            report(0, true, &error);
            return;
        }
        // A confinement context belongs to the thread that made it, so it is created inside the
        // block. It shares only the store coordinator with the main context.
        auto context = pf::ManagedObjectContext::make(
            pf::ConcurrencyType::Confinement,
            self->managedObjectContext_->persistentStoreCoordinator());
        auto rows = context->executeFetchRequest(pf::FetchRequest(kVLEntryEntityName), &error);
        if (!rows) {
            report(0, true, &error);
            return;
        }
        const size_t total = rows->size();
        for (size_t i = 0; i < total; ++i) {
            const auto& row = (*rows)[i];
            // Errors of single rows are not collected: one entry that cannot be written does not
            // stop the others.
            index->updateEntryWithID(vlindex::stringValue(*row, VLEntryAttributes::uuid),
                                     vlindex::stringValue(*row, VLEntryAttributes::entryText),
                                     vlindex::dateValue(*row, VLEntryAttributes::modified),
                                     nullptr);
            context->refreshObject(row, false);  // keeps memory flat over large journals
            // Four entries report 0.25, 0.5, 0.75 and 1.0, all unfinished. An empty journal never
            // enters the loop, so there is no division by zero, and goes straight to the final
            // report.
            report(static_cast<float>(i + 1) / static_cast<float>(total), false, nullptr);
        }
        index->optimizeAndReturnError(nullptr);
        // Closed before the last report, so the index file is no longer held open here when the
        // caller hears that the rebuild is done.
        index->closeAndReturnError(nullptr);
        report(1.0f, true, nullptr);
    });
}

// Loading, saving, creating and deleting entries through the index, and the photo file the
// image cache asks for.
#include "VLCore/CoreData/VLEntry.h"
#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "VLCore/Model/VLJournalIndexInternal.h"
#include "VLCore/Model/VLJournalPackageFile.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/dispatch/ClockSleep.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"

namespace {

// How long a file that is not downloaded yet gets before the one retry.
constexpr double kNotDownloadedRetrySeconds = 0.02;

}  // namespace

// ---- loading -------------------------------------------------------------------------

std::shared_ptr<VLIndexedEntryFile> VLJournalIndex::fileForUuid(const std::string& uuid,
                                                                pf::Error* error) {
    PF_ASSERT_PARAM(!uuid.empty());
    pf::Error failure;
    std::shared_ptr<VLIndexedEntryFile> file = readEntryFile(uuid, nullptr, &failure, nullptr);
    // Only the not-downloaded error earns a second attempt; any other failure is reported at once.
    // The wait blocks the calling thread, so a call for a file still in the cloud takes at least
    // 20 ms.
    if (!file && vlindex::isNotDownloadedError(failure)) {
        pf::sleepFor(kNotDownloadedRetrySeconds);
        // Cleared so that a failed second attempt reports its own error and not the one left from
        // the first.
        failure = pf::Error();
        file = readEntryFile(uuid, nullptr, &failure, nullptr);
    }
    if (!file) {
        pf::setError(error, failure);
    }
    return file;
}

std::shared_ptr<VLIndexedEntryFile> VLJournalIndex::fileForEntry(const VLEntry& entry,
                                                                 pf::Error* error) {
    return fileForUuid(vlindex::stringValue(entry, VLEntryAttributes::uuid), error);
}

VLJournalIndex::EntryPtr VLJournalIndex::entryForFile(const VLJournalEntryFile& file) const {
    return entryWithUuid(file.uuid());
}

// ---- saving --------------------------------------------------------------------------

bool VLJournalIndex::saveEntryFile(VLJournalEntryFile& file, pf::Error* error,
                                   VLAttachmentErrors* attachmentErrors) {
    const std::string uuid = file.uuid();
    PF_ASSERT_PARAM(!uuid.empty());
    // Both flags are taken before the save and used again after it, because saving can change what
    // the file reports as dirty.
    const bool entryDirty = file.entryPropertiesAreDirty();
    const bool photoDirty = file.attachmentIsDirty(VLEntryFileTypePhoto);
    if (photoDirty && imageCache_) {
        imageCache_->setImageFile(std::nullopt, uuid);  // thumbnails of the old photo go first
    }

    // Starts from the dates the contents in memory are known to match; only files written below
    // get new ones. If just the text changed, the entry date comes from disk while the photo date
    // stays as known, so a photo that arrived meanwhile still shows up as a difference at the end.
    FileDates dates = knownDates(file);
    bool saved = false;
    if (file.isDirty()) {
        std::vector<pf::URL> written;
        if (entryDirty) {
            written.push_back(
                *VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypeEntry, journalFile_));
        }
        if (photoDirty) {
            written.push_back(
                *VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypePhoto, journalFile_));
        }
        // The dates are read before anyone else may write, so they belong to these contents.
        pf::FileCoordinator coordinator;
        // Only the files about to be written are claimed, and the save and the reading of the
        // dates share one coordinated block. The block captures locals by reference, so it must
        // finish before this call returns; saved stays false unless it runs and succeeds.
        coordinator.prepareForReadingItemsAtURLs(
            {}, 0, written, 0, nullptr, [&](const std::function<void()>&) {
                VLAttachmentErrors failed;
                saved = file.saveToJournal(journalFile_, VLEntrySaveOnlyDirtyFiles, error, &failed);
                if (!saved) {
                    return;
                }
                FileDates now = datesOnDisk(uuid);
                if (entryDirty) {
                    dates.entry = now.entry;
                }
                // A photo that failed to write keeps its earlier date. Taking the date on disk
                // would record the row as made from a photo that was never stored.
                if (photoDirty && !failed.count(VLEntryFileTypePhoto)) {
                    dates.photo = now.photo;
                }
                if (attachmentErrors) {
                    attachmentErrors->insert(failed.begin(), failed.end());
                }
            });
    } else {
        // With nothing dirty there are no URLs to claim, but the row is still refreshed below from
        // the file in memory.
        saved = file.saveToJournal(journalFile_, VLEntrySaveOnlyDirtyFiles, error);
    }
    if (!saved) {
        return false;
    }
    // The file object carries the new dates onwards, so later work with the same object compares
    // against what was just written. Other kinds of entry file have no place to keep them.
    if (auto* indexed = dynamic_cast<VLIndexedEntryFile*>(&file)) {
        indexed->setKnownFileDates(VLIndexedEntryFile::KnownDates{dates.entry, dates.photo});
    }
    const ContextPtr& main = managedObjectContext_;
    // Waiting lets any thread save, keeps the captured references valid, and means the row already
    // shows the new contents when the save returns.
    main->performAndWait([&] { refreshWithEntryFile(file, main, dates); });
    // The copy in memory was older than the files (a download landed meanwhile): the row made
    // from it must not stay, so the files are read again.
    if (datesOnDisk(uuid) != dates) {
        // High priority but not forced: the row was just given the older dates, so comparing them
        // with the disk is enough to have the files read again.
        scheduleRefreshForEntryID(uuid, true, false);
    }
    return true;
}

// Uses the dates known for the contents in memory, not those on disk, so a newer file on disk
// still counts as a difference later.
VLJournalIndex::EntryPtr VLJournalIndex::refreshWithEntryFile(const VLJournalEntryFile& file,
                                                              const ContextPtr& context,
                                                              pf::Error* error) {
    (void)error;
    return refreshWithEntryFile(file, context, knownDates(file));
}

// Finds or inserts the row, so saving a new entry and saving an existing one take the same path.
// It touches the context directly and must run on that context's queue. The full-text update reads
// the row, so it has to come after the row is filled. The context is not saved here.
VLJournalIndex::EntryPtr VLJournalIndex::refreshWithEntryFile(const VLJournalEntryFile& file,
                                                              const ContextPtr& context,
                                                              const FileDates& dates) {
    PF_ASSERT_PARAM(context);
    PF_ASSERT_PARAM(!file.uuid().empty());
    EntryPtr entry = entryWithUuid(file.uuid(), context);
    if (!entry) {
        entry = context->insertNewObject<VLEntry>(kVLEntryEntityName);
    }
    refreshEntry(entry, file, nullptr, dates);
    updateSearchIndexEntry(*entry);
    return entry;
}

VLJournalIndex::EntryPtr VLJournalIndex::createEntryAndReturnFile(
    std::shared_ptr<VLIndexedEntryFile>* file, pf::Error* error) {
    auto created = VLIndexedEntryFile::initWithJournalIndex(shared_from_this());
    const pf::URL entryURL =
        *VLJournalEntryFile::URLForEntryID(created->uuid(), VLEntryFileTypeEntry, journalFile_);
    bool saved = false;
    FileDates dates;
    pf::FileCoordinator coordinator;
    coordinator.prepareForReadingItemsAtURLs(
        {}, 0, {entryURL}, 0, nullptr, [&](const std::function<void()>&) {
            saved = created->saveToJournal(journalFile_, error);
            // Read inside the coordinated block so that the dates belong to the file just written.
            // They are used only if the save succeeded.
            dates = datesOnDisk(created->uuid());
        });
    if (!saved) {
        return nullptr;
    }
    created->setKnownFileDates(VLIndexedEntryFile::KnownDates{dates.entry, dates.photo});
    EntryPtr entry;
    const ContextPtr& main = managedObjectContext_;
    main->performAndWait([&] { entry = refreshWithEntryFile(*created, main, dates); });
    // The caller's file is set only on full success; on failure it keeps whatever it held before.
    if (entry && file) {
        *file = created;
    }
    return entry;
}

// ---- deleting ------------------------------------------------------------------------

bool VLJournalIndex::removeEntryFiles(const std::string& entryID, pf::Error* error,
                                      const VLDeleteBlock& deleteFileBlock) {
    VLAttachmentErrors attachmentErrors;
    if (!VLJournalEntryFile::removeEntry(entryID, journalFile_, error, &attachmentErrors,
                                         deleteFileBlock)) {
        return false;
    }
    // A photo left behind is a failed delete, not a success with a footnote.
    const pf::URL photoURL =
        *VLJournalEntryFile::URLForEntryID(entryID, VLEntryFileTypePhoto, journalFile_);
    // The disk decides, not the error map: an attachment error with no photo left behind does not
    // fail the delete, while a photo still present does, even with no error recorded. In that case
    // a general write error stands in for the missing reason.
    if (pf::FileManager::fileExists(photoURL.path())) {
        auto photoError = attachmentErrors.find(VLEntryFileTypePhoto);
        pf::Error failure = photoError != attachmentErrors.end()
                                ? photoError->second
                                : pf::Error(pf::kCocoaErrorDomain, pf::kFileWriteUnknownError,
                                            "The entry's photo could not be deleted");
        return pf::setError(error, failure);
    }
    return true;
}

bool VLJournalIndex::deleteEntryFile(const VLJournalEntryFile& file, pf::Error* error,
                                     const VLDeleteBlock& deleteFileBlock) {
    const std::string uuid = file.uuid();
    PF_ASSERT_PARAM(!uuid.empty());
    pf::Error failure;
    bool removed = removeEntryFiles(uuid, &failure, deleteFileBlock);
    // The row follows the entry file, not the result. If the entry file went but the photo stayed,
    // the row is still taken out and the call still returns false with the photo's error.
    if (removed || !VLJournalEntryFile::existsEntry(uuid, journalFile_)) {
        // The plist is gone: the row, its full-text row, tags and images follow.
        std::shared_ptr<VLJournalIndex> self = shared_from_this();
        // Queued without waiting, so the row may still be there when this returns. The block holds
        // the index and its own copy of the identifier, since the caller may let go of both before
        // it runs.
        managedObjectContext_->perform(
            [self, uuid] { self->refreshWithEntryID(uuid, self->managedObjectContext_, false); });
    }
    return removed || pf::setError(error, failure);
}

bool VLJournalIndex::deleteEntryFile(const VLJournalEntryFile& file, pf::Error* error) {
    return deleteEntryFile(file, error, nullptr);
}

bool VLJournalIndex::deleteEntry(const EntryPtr& entry, pf::Error* error,
                                 const VLDeleteBlock& deleteFileBlock) {
    PF_ASSERT_PARAM(entry);
    // With a readable file the row goes later on the main queue; the fallback below removes it
    // before returning.
    if (auto file = fileForEntry(*entry)) {
        return deleteEntryFile(*file, error, deleteFileBlock);
    }
    // No readable file (gone, malformed or still in the cloud): whatever is on disk goes
    // before the row does, so success always means the files are gone.
    const std::string uuid = vlindex::stringValue(*entry, VLEntryAttributes::uuid);
    // Nothing on disk counts as success: with neither entry file nor photo, removed stays true and
    // only the row is left to take out.
    bool removed = true;
    pf::Error failure;
    if (!uuid.empty()) {
        if (VLJournalEntryFile::existsEntry(uuid, journalFile_)) {
            removed = removeEntryFiles(uuid, &failure, deleteFileBlock);
        } else {
            // A photo can outlive its entry file, for example after a delete that failed halfway,
            // so it is looked for on its own.
            const pf::URL photoURL =
                *VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypePhoto, journalFile_);
            if (pf::FileManager::fileExists(photoURL.path())) {
                removed =
                    VLJournalEntryFile::coordinatedDelete(photoURL, deleteFileBlock, &failure);
            }
        }
    }
    // A row without an identifier cannot be matched to files or looked up again, so it is deleted
    // directly. Otherwise a refresh that finds no entry file drops the row; if the entry file is
    // still there after a failed delete, the row stays with it.
    if (uuid.empty()) {
        managedObjectContext_->performAndWait(
            [&] { deleteEntryFromIndex(entry, managedObjectContext_); });
    } else if (!VLJournalEntryFile::existsEntry(uuid, journalFile_)) {
        managedObjectContext_->performAndWait(
            [&] { refreshWithEntryID(uuid, managedObjectContext_, false); });
    }
    return removed || pf::setError(error, failure);
}

bool VLJournalIndex::deleteEntry(const EntryPtr& entry, pf::Error* error) {
    return deleteEntry(entry, error, nullptr);
}

void VLJournalIndex::deleteEntry(const EntryPtr& entry) {
    PF_ASSERT_PARAM(entry);
    managedObjectContext_->performAndWait([&] {
        // A temporary ID means the row was never saved, so no mark needs keeping. Its tags are
        // cleared first, while the row still exists, so that their groups are recounted without
        // it.
        if (entry->objectID().isTemporaryID()) {
            setTags(std::nullopt, entry);
            managedObjectContext_->deleteObject(entry);
            return;
        }
        entry->setValue(pf::Value(pf::Date::now()), VLEntryAttributes::modified);
        entry->setValue(pf::Value(true), VLEntryAttributes::isEntryDeleted);
    });
}

// No file is written and no attribute is set here. Until the context is saved, deleting the row
// through the overload above removes it outright.
VLJournalIndex::EntryPtr VLJournalIndex::createEntry() {
    EntryPtr entry;
    managedObjectContext_->performAndWait(
        [&] { entry = managedObjectContext_->insertNewObject<VLEntry>(kVLEntryEntityName); });
    return entry;
}

// ---- the image cache's question ------------------------------------------------------

std::optional<pf::URL> VLJournalIndex::imageCache(VLImageCache& cache,
                                                  const std::string& imageFileForIdentifier) {
    (void)cache;
    // The row answers first, so an entry without a row or without a photo date costs no file read.
    // A file that cannot be read gives the same empty answer as no photo.
    bool hasPhoto = false;
    // The row is read on the main queue; the file is read here, off the main thread.
    managedObjectContext_->performAndWait([&] {
        EntryPtr entry = entryWithUuid(imageFileForIdentifier);
        hasPhoto =
            entry && vlindex::dateValue(*entry, VLEntryAttributes::photoModified).has_value();
    });
    if (!hasPhoto) {
        return std::nullopt;
    }
    std::shared_ptr<VLIndexedEntryFile> file = fileForUuid(imageFileForIdentifier);
    return file ? file->fileURLForAttachmentNamed(VLEntryFileTypePhoto) : std::nullopt;
}

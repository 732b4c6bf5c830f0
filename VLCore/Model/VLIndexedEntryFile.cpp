// VLIndexedEntryFile: an entry file saved through the journal index that loaded it.
#include "VLCore/Model/VLIndexedEntryFile.h"

#include "VLCore/Model/VLErrors.h"
#include "VLCore/Model/VLJournalIndex.h"

// Passes an entry file's saves to a journal index it refers to weakly, with one mutex guarding
// both that reference and the recorded file dates.
VLIndexedEntryFile::VLIndexedEntryFile(std::weak_ptr<VLJournalIndex> journalIndex)
    : journalIndex_(std::move(journalIndex)) {}

std::shared_ptr<VLIndexedEntryFile> VLIndexedEntryFile::initWithJournalIndex(
    std::shared_ptr<VLJournalIndex> journalIndex) {
    return std::make_shared<VLIndexedEntryFile>(std::move(journalIndex));
}

std::shared_ptr<VLJournalIndex> VLIndexedEntryFile::journalIndex() const {
    std::lock_guard lock(mutex_);
    return journalIndex_.lock();
}

void VLIndexedEntryFile::setJournalIndex(const std::shared_ptr<VLJournalIndex>& journalIndex) {
    std::lock_guard lock(mutex_);
    journalIndex_ = journalIndex;
}

bool VLIndexedEntryFile::saveAndReturnError(pf::Error* error) {
    // The strong reference keeps the index alive until the save returns. journalIndex() has
    // already released the mutex, so saveEntryFile may call this object's accessors without
    // deadlock.
    std::shared_ptr<VLJournalIndex> index = journalIndex();
    if (!index) {
        return pf::setError(error,
                            pf::Error(VLErrorDomain, VLErrorNotFound,
                                      "The journal index of entry " + uuid() + " is closed"));
    }
    return index->saveEntryFile(*this, error);
}

std::optional<VLIndexedEntryFile::KnownDates> VLIndexedEntryFile::knownFileDates() const {
    std::lock_guard lock(mutex_);
    return knownDates_;
}

// Passing nullopt forgets the dates, which puts the file back in the state of one not yet read or
// written.
void VLIndexedEntryFile::setKnownFileDates(std::optional<KnownDates> dates) {
    std::lock_guard lock(mutex_);
    knownDates_ = std::move(dates);
}

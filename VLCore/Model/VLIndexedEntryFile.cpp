#include "VLCore/Model/VLIndexedEntryFile.h"

#include "VLCore/Model/VLJournalIndex.h"

VLIndexedEntryFile::VLIndexedEntryFile(std::shared_ptr<VLJournalIndex> journalIndex)
    : journalIndex_(std::move(journalIndex)) {}

std::shared_ptr<VLIndexedEntryFile> VLIndexedEntryFile::initWithJournalIndex(
    std::shared_ptr<VLJournalIndex> journalIndex) {
    return std::make_shared<VLIndexedEntryFile>(std::move(journalIndex));
}

std::shared_ptr<VLJournalIndex> VLIndexedEntryFile::journalIndex() const {
    std::lock_guard lock(mutex_);
    return journalIndex_;
}

void VLIndexedEntryFile::setJournalIndex(std::shared_ptr<VLJournalIndex> journalIndex) {
    std::lock_guard lock(mutex_);
    journalIndex_ = std::move(journalIndex);
}

bool VLIndexedEntryFile::saveAndReturnError(pf::Error* error) {
    std::shared_ptr<VLJournalIndex> index = journalIndex();
    PF_ASSERT_PARAM(index != nullptr);
    return index->saveEntryFile(*this, error);
}

std::optional<VLIndexedEntryFile::KnownDates> VLIndexedEntryFile::knownFileDates() const {
    std::lock_guard lock(mutex_);
    return knownDates_;
}

void VLIndexedEntryFile::setKnownFileDates(std::optional<KnownDates> dates) {
    std::lock_guard lock(mutex_);
    knownDates_ = std::move(dates);
}

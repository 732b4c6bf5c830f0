// VLIndexedEntryFile: an entry file bound to the journal index that loaded it, saved through
// that index so that the entry's row follows at once. It also remembers the modification dates
// of its files as it last read or wrote them, so that a row made from it never claims to
// match newer files on disk. It holds the index weakly: the owner of the index decides when it
// closes, and a file kept longer simply no longer saves.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "platform/foundation/Date.h"

class VLJournalIndex;

class VLIndexedEntryFile : public VLJournalEntryFile {
  public:
    // A new entry (fresh identifier, now, default time zone, empty text) bound to the index.
    explicit VLIndexedEntryFile(std::weak_ptr<VLJournalIndex> journalIndex);
    static std::shared_ptr<VLIndexedEntryFile> initWithJournalIndex(
        std::shared_ptr<VLJournalIndex> journalIndex);

    // nullptr once the index is gone.
    std::shared_ptr<VLJournalIndex> journalIndex() const;
    void setJournalIndex(const std::shared_ptr<VLJournalIndex>& journalIndex);

    // Saves through the index (VLJournalIndex::saveEntryFile); fails when it is gone.
    bool saveAndReturnError(pf::Error* error = nullptr);

    // The modification dates of the property list and the photo as this file last read or
    // wrote them; unset until then (nullopt inside: the file was absent).
    struct KnownDates {
        std::optional<pf::Date> entry;
        std::optional<pf::Date> photo;
    };
    std::optional<KnownDates> knownFileDates() const;
    void setKnownFileDates(std::optional<KnownDates> dates);

  private:
    mutable std::mutex mutex_;
    std::weak_ptr<VLJournalIndex> journalIndex_;
    std::optional<KnownDates> knownDates_;
};

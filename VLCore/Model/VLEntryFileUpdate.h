// VLEntryFileUpdate: one change written to an entry that other writers (a sync's download,
// another screen) may change at any moment. The entry is read as it is on disk now, the change
// is applied to that copy and the copy is written, all under one coordinated write of the
// entry's files, so that no other write lands between the read and the write. An entry whose
// file is gone is left gone.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "VLCore/Model/VLJournalEntryFile.h"
#include "platform/foundation/Error.h"

class VLIndexedEntryFile;
class VLJournalIndex;

struct VLEntryUpdate {
    // The entry as written (also when the change changed nothing); null when gone or failed.
    std::shared_ptr<VLIndexedEntryFile> file;
    // The entry's file was not there: nothing was written, and there is no error.
    bool gone = false;
};

// `change` gets the current copy and sets on it only what this writer changes. A photo that
// could not be written is in `attachmentErrors`, as with `VLJournalIndex::saveEntryFile`.
VLEntryUpdate updateEntryFile(VLJournalIndex& index, const std::string& uuid,
                              const std::function<void(VLJournalEntryFile& current)>& change,
                              pf::Error* error = nullptr,
                              VLAttachmentErrors* attachmentErrors = nullptr);

#include "VLCore/Model/VLEntryFileUpdate.h"

#include <filesystem>

#include "VLCore/Model/VLIndexedEntryFile.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"

VLEntryUpdate updateEntryFile(VLJournalIndex& index, const std::string& uuid,
                              const std::function<void(VLJournalEntryFile& current)>& change,
                              pf::Error* error, VLAttachmentErrors* attachmentErrors) {
    VLEntryUpdate update;
    const auto& package = index.journalFile();
    if (uuid.empty() || !package) {
        update.gone = true;
        return update;
    }
    const std::vector<pf::URL> files = {
        *VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypeEntry, package),
        *VLJournalEntryFile::URLForEntryID(uuid, VLEntryFileTypePhoto, package)};
    // Claimed for writing across the read and the write; the nested accesses of this thread
    // pass, another writer waits.
    pf::FileCoordinator coordinator;
    pf::Error failure;
    bool failed = false;
    coordinator.prepareForReadingItemsAtURLs(
        {}, 0, files, 0, &failure, [&](const std::function<void()>&) {
            // Nothing where the file goes, in a folder that is there: deleted. A folder that is
            // not there is a broken journal, and something else in the file's place cannot be
            // read: the read below says so.
            std::error_code ignored;
            if (!std::filesystem::exists(
                    std::filesystem::symlink_status(files.front().path(), ignored)) &&
                pf::FileManager::isDirectory(files.front().deletingLastPathComponent().path())) {
                update.gone = true;
                return;
            }
            std::shared_ptr<VLIndexedEntryFile> current = index.fileForUuid(uuid, &failure);
            if (!current) {
                failed = true;
                return;
            }
            change(*current);
            if (!index.saveEntryFile(*current, &failure, attachmentErrors)) {
                failed = true;
                return;
            }
            update.file = std::move(current);
        });
    if (failed || (!update.file && !update.gone)) {
        pf::setError(error, failure);
    }
    return update;
}

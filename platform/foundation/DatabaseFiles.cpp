/*
 * Appends each suffix to the database path, the empty one standing for the main file, and ignores
 * the results, so a missing side file stops nothing.
 */
#include "platform/foundation/DatabaseFiles.h"

#include "platform/foundation/FileManager.h"

namespace pf::DatabaseFiles {

void makePrivate(const std::string& path) {
    if (path.empty() || path == ":memory:" || path.starts_with("file:")) {
        return;
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        FileManager::removeAccessOfOthers(path + suffix);
    }
}

}  // namespace pf::DatabaseFiles

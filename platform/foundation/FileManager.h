// pf::FileManager: file-system operations on UTF-8 paths. Failures come back as pf::Error in
// kCocoaErrorDomain (the platform's file codes) with the POSIX error as underlying error and
// the path under "NSFilePath".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

namespace pf {

struct FileAttributes {
    enum class Type { Regular, Directory, SymbolicLink, Other };
    Type type = Type::Other;
    uint64_t size = 0;
    Date modificationDate;  // full precision (nanoseconds as far as a double holds them)
    uint32_t permissions = 0;
    uint64_t fileNumber = 0;  // inode, to tell hard links apart from copies
    uint64_t linkCount = 0;

    bool isDirectory() const { return type == Type::Directory; }
    bool isRegular() const { return type == Type::Regular; }
};

namespace FileManager {

// Follows symbolic links, as a file's presence for the user does.
bool fileExists(const std::string& path, bool* isDirectory = nullptr);
bool isDirectory(const std::string& path);

// New folders are the user's alone (mode 0700, whatever the umask). Existing folders are fine
// with `intermediates` (as `mkdir -p`), an error without.
bool createDirectory(const std::string& path, bool intermediates, Error* error = nullptr);
// Removes a file, link or whole folder; a missing item is an error (kFileNoSuchFileError).
bool removeItem(const std::string& path, Error* error = nullptr);
// Copies a file or folder tree to a path that must not exist yet, keeping permissions and
// modification dates; symbolic links are copied as links.
bool copyItem(const std::string& from, const std::string& to, Error* error = nullptr);
// Moves to a path that must not exist yet.
bool moveItem(const std::string& from, const std::string& to, Error* error = nullptr);
// Puts `replacement` in place of `original` in one rename, so readers see either the old or
// the new item, never none. Both must be on the same file system.
bool replaceItem(const std::string& original, const std::string& replacement,
                 Error* error = nullptr);
bool linkItem(const std::string& from, const std::string& to, Error* error = nullptr);
bool createSymbolicLink(const std::string& path, const std::string& destination,
                        Error* error = nullptr);
std::optional<std::string> destinationOfSymbolicLink(const std::string& path,
                                                     Error* error = nullptr);

// Attributes of the item itself (a symbolic link is not followed).
std::optional<FileAttributes> attributesOfItem(const std::string& path, Error* error = nullptr);
bool setModificationDate(const std::string& path, Date date, Error* error = nullptr);

// Names in a folder, sorted, without hidden ones (starting with ".") unless asked.
std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path,
                                                            Error* error = nullptr,
                                                            bool includeHidden = false);

// Deep enumeration in sorted, parents-first order. The visitor gets the path relative to
// `path` and the item's attributes and answers whether to go on; hidden items are skipped
// with their contents. Folders are entered without following symbolic links.
enum class Visit { Continue, SkipDescendants, Stop };
bool enumerate(const std::string& path,
               const std::function<Visit(const std::string& relativePath,
                                         const FileAttributes& attributes)>& visitor,
               Error* error = nullptr);

std::optional<std::string> contentsOfFile(const std::string& path, Error* error = nullptr);
// Whether a write waits until the device holds the new contents.
enum class Durability {
    // Survives a power cut: the old file or the new one.
    Synced,
    // For state that is rewritten often and cheap to lose: a crashed process still leaves the old
    // file or the new one, but after a power cut the file may be empty.
    ProcessCrashSafe,
};

// Writes through a temporary file in the same folder, flushed and renamed into place, so a
// crash leaves the old file or the new one. `permissions` apply to a new file, whatever the
// umask; a replaced file keeps its mode less any access `permissions` does not grant. The
// temporary file (".<name>.XXXXXX") is locked while its writer lives.
bool writeFile(const std::string& path, std::string_view contents, Error* error = nullptr,
               uint32_t permissions = 0600, Durability durability = Durability::Synced);

// Takes group and other access off an existing item; a missing item is fine. A symbolic
// link's target keeps its mode (logged when others can reach it).
bool removeAccessOfOthers(const std::string& path, Error* error = nullptr);

// Removes the temporary files of writeFile in `folder` that writers killed mid-write left:
// only files of that naming for names ending in `nameSuffix`, unlocked (no live writer holds
// one) and not modified for `minimumAgeSeconds` (a writer locks its file just after creating
// it). Answers how many went.
size_t removeAbandonedTemporaryFiles(const std::string& folder, std::string_view nameSuffix = {},
                                     double minimumAgeSeconds = 60);

// True for the "no such file" errors of this file manager and of POSIX.
bool isFileNotFoundError(const Error& error);

}  // namespace FileManager
}  // namespace pf

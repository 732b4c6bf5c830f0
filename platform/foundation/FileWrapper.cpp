/*
 * Loads a file-system item into memory, compares it with an item on disk and writes it back. A
 * regular file starts either with its bytes or with a source path and an identity taken from stat;
 * the first request for its bytes then fills contents_ from that path. Comparing and writing both
 * get their bytes through that same request. The mutex covers this late fill, not the names or
 * attributes.
 */
#include "platform/foundation/FileWrapper.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/foundation/FileManager.h"

namespace pf {

namespace {

Value::Data toData(const std::string& bytes) {
    return Value::Data(bytes.begin(), bytes.end());
}

}  // namespace

std::shared_ptr<FileWrapper> FileWrapper::regularFileWithContents(Value::Data contents) {
    auto wrapper = std::make_shared<FileWrapper>(Kind::RegularFile);
    wrapper->contents_ = std::move(contents);
    return wrapper;
}

// Device and inode tell a file replaced by rename from the old one; size and modification time
// reveal most edits made in place.
std::optional<FileWrapper::Identity> FileWrapper::identityOf(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return Identity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                    static_cast<uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

std::shared_ptr<FileWrapper> FileWrapper::fromURL(const URL& url, unsigned options, Error* error) {
    const std::string path = url.path();
    auto attributes = FileManager::attributesOfItem(path, error);
    if (!attributes) {
        return nullptr;
    }
    Kind kind;
    switch (attributes->type) {
        case FileAttributes::Type::Regular:
            kind = Kind::RegularFile;
            break;
        case FileAttributes::Type::Directory:
            kind = Kind::Directory;
            break;
        case FileAttributes::Type::SymbolicLink:
            kind = Kind::SymbolicLink;
            break;
        default:
            setError(error, Error{kCocoaErrorDomain, kFileReadUnknownError,
                                  "The item at " + path + " is not a file or folder."});
            return nullptr;
    }
    auto wrapper = std::make_shared<FileWrapper>(kind);
    wrapper->attributes_.modificationDate = attributes->modificationDate;
    wrapper->attributes_.posixPermissions = attributes->permissions;
    wrapper->filename_ = url.lastPathComponent();
    wrapper->preferredFilename_ = wrapper->filename_;
    // Folders and links end here with contents_ empty, so later calls must check the kind before
    // asking for bytes.
    if (kind != Kind::RegularFile) {
        return wrapper;
    }
    if (options & ReadingImmediate) {
        auto bytes = FileManager::contentsOfFile(path, error);
        if (!bytes) {
            return nullptr;
        }
        wrapper->contents_ = toData(*bytes);
    } else {
        auto identity = identityOf(path);
        if (!identity) {
            setError(error, Error::posix(errno));
            return nullptr;
        }
        wrapper->sourcePath_ = path;
        wrapper->sourceIdentity_ = *identity;
    }
    return wrapper;
}

const Value::Data* FileWrapper::regularFileContents(Error* error) const {
    if (kind_ != Kind::RegularFile) {
        return nullptr;
    }
    // Concurrent first callers wait here, so the file is read once. The returned pointer outlives
    // the lock because contents_ is never reassigned once filled; it lasts as long as the wrapper.
    std::lock_guard lock(mutex_);
    if (!contents_) {
        auto bytes = FileManager::contentsOfFile(sourcePath_, error);
        if (!bytes) {
            return nullptr;
        }
        contents_ = toData(*bytes);
    }
    return &*contents_;
}

bool FileWrapper::matchesContentsOfURL(const URL& url) const {
    if (kind_ != Kind::RegularFile) {
        return false;
    }
    const std::string path = url.path();
    {
        // The inner scope must release the lock before regularFileContents takes it again below,
        // since std::mutex is not recursive and would deadlock.
        std::lock_guard lock(mutex_);
        if (!contents_ && path == sourcePath_ && identityOf(path) == sourceIdentity_) {
            return true;
        }
    }
    auto attributes = FileManager::attributesOfItem(path);
    if (!attributes || !attributes->isRegular()) {
        return false;
    }
    // A size mismatch rules out a match before the other file is read, though a lazy wrapper loads
    // its own bytes here.
    const Value::Data* mine = regularFileContents();
    if (!mine || attributes->size != mine->size()) {
        return false;
    }
    auto theirs = FileManager::contentsOfFile(path);
    // Size is checked again because the file may have changed since its attributes were read, and
    // std::equal takes mine->size() bytes from theirs unchecked. The cast matters where char is
    // signed: byte 0xE9 is 233 in one buffer and -23 in the other.
    return theirs && theirs->size() == mine->size() &&
           std::equal(mine->begin(), mine->end(), theirs->begin(),
                      [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

bool FileWrapper::writeToURL(const URL& url, unsigned options, Error* error) {
    const std::string path = url.path();
    if (kind_ != Kind::RegularFile) {
        return setError(error, Error{kCocoaErrorDomain, kFileWriteUnknownError,
                                     "Only regular files can be written to " + path + "."});
    }
    // Loading first means an unreadable source fails before the target is touched.
    const Value::Data* contents = regularFileContents(error);
    if (!contents) {
        return false;
    }
    uint32_t permissions = attributes_.posixPermissions.value_or(0600);
    std::string_view bytes(reinterpret_cast<const char*>(contents->data()), contents->size());
    // With 0644 set and an existing file at 0600, writeFile leaves 0600 and the chmod then widens
    // it to 0644.
    if (attributes_.posixPermissions) {
        // writeFile keeps the mode of a file it replaces; an explicit mode must win.
        if (!FileManager::writeFile(path, bytes, error, permissions)) {
            return false;
        }
        ::chmod(path.c_str(), permissions);
    } else if (!FileManager::writeFile(path, bytes, error)) {
        return false;
    }
    // Reached only after a successful write; preferredFilename_ stays as it was.
    if (options & WritingWithNameUpdating) {
        filename_ = url.lastPathComponent();
    }
    return true;
}

}  // namespace pf

/*
 * Wraps the POSIX calls for files and folders: looking at items, making, copying, moving and
 * removing them, and reading and writing whole files. The public functions keep no state between
 * calls. What links them to the helpers above them is errno: a helper fails with errno set, and
 * the recursive ones also name the item that stopped them. The public function then turns that
 * into a Cocoa-style error through `fail`. Nothing may therefore disturb errno between the failing
 * call and `fail`, unless it was saved first. Writing and cleaning up form a pair: `writeFile`
 * fills a locked temporary file and renames it into place, and `removeAbandonedTemporaryFiles`
 * recognises leftovers by the same name pattern and by the lock being free.
 */
#include "platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/foundation/Log.h"

namespace pf::FileManager {
namespace {

// The values index `verbs` in `fileError`, so a new one needs its word at the same position there.
enum class Op { Read, Write, Remove, Copy, Move, Link, Attributes };

// Trailing slashes are dropped first: "/a/b/" gives "b". The root "/" gives an empty string, and a
// path without a slash comes back whole.
std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Reading and attribute lookups get the read family of codes, and every other operation the write
// family. ENOENT thus becomes kFileReadNoSuchFileError for Op::Read but kFileNoSuchFileError for
// Op::Remove, which is why `isFileNotFoundError` tests for both.
Error fileError(int errnum, const std::string& path, Op op) {
    bool reading = op == Op::Read || op == Op::Attributes;
    int64_t code;
    switch (errnum) {
        case ENOENT:
        case ENOTDIR:
            code = reading ? kFileReadNoSuchFileError : kFileNoSuchFileError;
            break;
        case EEXIST:
        case ENOTEMPTY:
            code = kFileWriteFileExistsError;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            code = reading ? kFileReadNoPermissionError : kFileWriteNoPermissionError;
            break;
        case ENOSPC:
        case EDQUOT:
            code = kFileWriteOutOfSpaceError;
            break;
        default:
            code = reading ? kFileReadUnknownError : kFileWriteUnknownError;
    }
    static const char* verbs[] = {"opened", "saved",  "removed", "copied",
                                  "moved",  "linked", "read"};
    std::string description = "The file \u201c" + lastComponent(path) + "\u201d couldn\u2019t be " +
                              verbs[static_cast<int>(op)] + ".";
    // Several errno values share one Cocoa code, so the POSIX error is passed along to keep the
    // exact cause.
    Error e(kCocoaErrorDomain, code, std::move(description), std::strerror(errnum),
            std::make_shared<Error>(Error::posix(errnum)));
    e.userInfo["NSFilePath"] = path;
    return e;
}

// The default argument reads errno at the moment of the call. A caller that cleans up first, or
// that reports a cause of its own, must pass `errnum` itself.
bool fail(Error* error, const std::string& path, Op op, int errnum = errno) {
    return setError(error, fileError(errnum, path, op));
}

Date dateOf(const struct timespec& ts) {
    return Date::fromUnixTime(static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9);
}

// Rounds down rather than towards zero, so that the nanoseconds stay non-negative before 1970:
// -1.25 becomes -2 seconds and 750000000 nanoseconds.
struct timespec timespecOf(Date date) {
    double unix = date.unixTime();
    double whole = std::floor(unix);
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(whole);
    ts.tv_nsec = static_cast<long>(std::llround((unix - whole) * 1e9));
    // Rounding can reach a full second: a fraction of 0.9999999999 rounds to 1000000000
    // nanoseconds, which utimensat would refuse, so it is carried into the seconds.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Sockets, pipes and devices match none of the branches and keep the type that FileAttributes
// starts with. The mask 07777 drops the file-type bits of st_mode and keeps the set-id and sticky
// bits.
FileAttributes attributesOf(const struct stat& st) {
    FileAttributes a;
    if (S_ISREG(st.st_mode)) {
        a.type = FileAttributes::Type::Regular;
    } else if (S_ISDIR(st.st_mode)) {
        a.type = FileAttributes::Type::Directory;
    } else if (S_ISLNK(st.st_mode)) {
        a.type = FileAttributes::Type::SymbolicLink;
    }
    a.size = static_cast<uint64_t>(st.st_size);
    a.modificationDate = dateOf(st.st_mtim);
    a.permissions = st.st_mode & 07777;
    a.fileNumber = st.st_ino;
    a.linkCount = st.st_nlink;
    return a;
}

// Looks at a link itself, so a link whose target is gone still counts as an item here, unlike in
// `fileExists`.
bool lstatPath(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0;
}

// Names of a folder, sorted; nullopt with errno set on failure.
std::optional<std::vector<std::string>> listNames(const std::string& path, bool includeHidden) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // start at zero.
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (!includeHidden && name.front() == '.') {
            continue;
        }
        names.emplace_back(name);
    }
    // Kept before closedir, which may change errno.
    int err = errno;
    ::closedir(dir);
    if (err) {
        errno = err;
        return std::nullopt;
    }
    // readdir promises no order; sorting makes listings, copies and walks come out the same each
    // time.
    std::sort(names.begin(), names.end());
    return names;
}

bool setTimes(const std::string& path, const struct timespec& mtime, bool followLinks) {
    struct timespec times[2];
    // UTIME_OMIT leaves the access time as it is, and tv_sec is then ignored.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = mtime;
    return ::utimensat(AT_FDCWD, path.c_str(), times, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

// Closes the descriptor on every way out of a scope. A negative one is left alone, so it can wrap
// the result of open before that is checked. Never copy one: both copies would close the same
// descriptor.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// write may take fewer bytes than offered. If it takes 40000 of 65536, the next round offers the
// remaining 25536. On false, part of the data may already be written.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool copyFileContents(const std::string& from, const std::string& to, mode_t mode) {
    FdCloser in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        return false;
    }
    // O_EXCL makes this fail with EEXIST if something already stands at `to`, even a dangling
    // link, so an existing file is never overwritten.
    FdCloser out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777)};
    if (out.fd < 0) {
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            break;
        }
        if (!writeAll(out.fd, buffer, static_cast<size_t>(n))) {
            return false;
        }
    }
    // The umask may have narrowed the mode given to open.
    return ::fchmod(out.fd, mode & 07777) == 0;
}

// Copies one item; on failure `failedPath` names the item that failed, with errno set.
bool copyTree(const std::string& from, const std::string& to, std::string& failedPath) {
    // Uses lstat so that a link is copied as a link, not as what it points to. Folders recurse,
    // and the first failure ends the whole copy, leaving what was made so far for `copyItem` to
    // remove.
    struct stat st;
    if (!lstatPath(from, st)) {
        failedPath = from;
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        auto target = destinationOfSymbolicLink(from);
        if (!target || ::symlink(target->c_str(), to.c_str()) != 0) {
            failedPath = to;
            return false;
        }
        // The result is ignored: a link whose date cannot be set still counts as copied.
        setTimes(to, st.st_mtim, false);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        // The folder starts as 0700 because the source's mode may forbid writing: a copy of a 0500
        // folder could not be filled if it had that mode from the start. The real mode is set once
        // the contents are in.
        if (::mkdir(to.c_str(), 0700) != 0) {
            failedPath = to;
            return false;
        }
        auto names = listNames(from, true);
        if (!names) {
            failedPath = from;
            return false;
        }
        for (const auto& name : *names) {
            if (!copyTree(from + "/" + name, to + "/" + name, failedPath)) {
                return false;
            }
        }
        // Contents first: adding them would move the folder's date again.
        if (::chmod(to.c_str(), st.st_mode & 07777) != 0 || !setTimes(to, st.st_mtim, true)) {
            failedPath = to;
            return false;
        }
        return true;
    }
    // Pipes, sockets and devices are refused before they are opened; opening a pipe to read could
    // wait for ever for a writer.
    if (!S_ISREG(st.st_mode)) {
        errno = ENOTSUP;
        failedPath = from;
        return false;
    }
    if (!copyFileContents(from, to, st.st_mode) || !setTimes(to, st.st_mtim, true)) {
        failedPath = to;
        return false;
    }
    return true;
}

// A child that another thread or process removes meanwhile (a database's shared-memory file
// as its last connection closes) counts as removed; the item asked for must exist.
bool removeTree(const std::string& path, std::string& failedPath, bool isChild = false) {
    // With lstat a link to a folder is unlinked like a file, and the folder it points to keeps its
    // contents.
    struct stat st;
    if (!lstatPath(path, st)) {
        failedPath = path;
        return isChild && errno == ENOENT;
    }
    if (S_ISDIR(st.st_mode)) {
        auto names = listNames(path, true);
        if (!names) {
            failedPath = path;
            return isChild && errno == ENOENT;
        }
        // Children go first, as rmdir takes only an empty folder. An entry added after the listing
        // makes rmdir fail with ENOTEMPTY.
        for (const auto& name : *names) {
            if (!removeTree(path + "/" + name, failedPath, true)) {
                return false;
            }
        }
        if (::rmdir(path.c_str()) != 0) {
            failedPath = path;
            return isChild && errno == ENOENT;
        }
        return true;
    }
    if (::unlink(path.c_str()) != 0) {
        failedPath = path;
        return isChild && errno == ENOENT;
    }
    return true;
}

// Everything the application keeps is the user's alone, whatever the umask.
bool makeFolder(const std::string& path) {
    // On failure errno stays as mkdir left it, which `createDirectory` relies on to choose its
    // next step. A folder that already exists keeps its mode.
    if (::mkdir(path.c_str(), 0700) != 0) {
        return false;
    }
    ::chmod(path.c_str(), 0700);
    return true;
}

// Walks depth first in name order, a folder before its contents; `relative` is empty at the root.
// For a root holding a/b the visitor gets "a", then "a/b". Stop also returns true, so `stopped` is
// what tells the outer levels to end as well.
bool enumerateIn(const std::string& root, const std::string& relative,
                 const std::function<Visit(const std::string&, const FileAttributes&)>& visitor,
                 bool& stopped, Error* error) {
    std::string folder = relative.empty() ? root : root + "/" + relative;
    // Hidden entries are left out here, and with a hidden folder everything below it.
    auto names = listNames(folder, false);
    if (!names) {
        return fail(error, folder, Op::Read);
    }
    for (const auto& name : *names) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        if (!lstatPath(root + "/" + rel, st)) {
            if (errno == ENOENT) {
                continue;  // removed while we walked
            }
            return fail(error, root + "/" + rel, Op::Read);
        }
        FileAttributes attributes = attributesOf(st);
        Visit visit = visitor(rel, attributes);
        if (visit == Visit::Stop) {
            stopped = true;
            return true;
        }
        // The attributes come from lstat, so a link to a folder is reported but not entered, and a
        // link pointing upwards cannot make the walk endless. An answer other than Continue or
        // Stop skips the folder's contents.
        if (visit == Visit::Continue && attributes.isDirectory()) {
            if (!enumerateIn(root, rel, visitor, stopped, error)) {
                return false;
            }
            if (stopped) {
                return true;
            }
        }
    }
    return true;
}

}  // namespace

// Follows links: a link whose target is missing does not exist here. `isDirectory` is written on
// failure too, so the caller need not set it first.
bool fileExists(const std::string& path, bool* isDirectory) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        if (isDirectory) {
            *isDirectory = false;
        }
        return false;
    }
    if (isDirectory) {
        *isDirectory = S_ISDIR(st.st_mode);
    }
    return true;
}

bool isDirectory(const std::string& path) {
    bool dir = false;
    return fileExists(path, &dir) && dir;
}

// Tries the whole path first and climbs to the parent only on ENOENT. With `intermediates` a
// folder that already exists is a success; without it, that is an EEXIST error.
bool createDirectory(const std::string& path, bool intermediates, Error* error) {
    if (path.empty()) {
        return fail(error, path, Op::Write, ENOENT);
    }
    if (makeFolder(path)) {
        return true;
    }
    // Saved because the checks below make calls of their own that may change errno.
    int err = errno;
    if (intermediates) {
        if (err == EEXIST) {
            return isDirectory(path) || fail(error, path, Op::Write, ENOTDIR);
        }
        if (err == ENOENT) {
            // Finds the parent past any trailing slashes: for "/a/b/" the last other character is
            // at 3 and the slash before it at 2, so the parent is "/a". A parent of "/" or a
            // single relative name ends the climb.
            size_t slash = path.find_last_not_of('/');
            slash = slash == std::string::npos ? std::string::npos : path.rfind('/', slash);
            if (slash != std::string::npos && slash > 0 &&
                !createDirectory(path.substr(0, slash), true, error)) {
                return false;
            }
            // Another thread or process may have made the folder in the meantime, so EEXIST is
            // accepted when a folder is there.
            if (makeFolder(path) || (errno == EEXIST && isDirectory(path))) {
                return true;
            }
            err = errno;
        }
    }
    return fail(error, path, Op::Write, err);
}

// A missing `path` is an error, though children vanishing during the removal are not. The error
// names the item that could not be removed, which may lie deep inside `path`.
bool removeItem(const std::string& path, Error* error) {
    std::string failedPath;
    if (!removeTree(path, failedPath)) {
        return fail(error, failedPath, Op::Remove);
    }
    return true;
}

bool copyItem(const std::string& from, const std::string& to, Error* error) {
    struct stat st;
    if (!lstatPath(from, st)) {
        return fail(error, from, Op::Read);
    }
    // The destination must be free, and a dangling link there counts as taken. A folder is
    // therefore never merged into an existing one.
    if (lstatPath(to, st)) {
        return fail(error, to, Op::Copy, EEXIST);
    }
    std::string failedPath;
    if (!copyTree(from, to, failedPath)) {
        // Saved before the cleanup, whose own calls would replace the cause to be reported.
        int err = errno;
        // Leave no half copy behind.
        std::string ignored;
        if (lstatPath(to, st)) {
            removeTree(to, ignored);
        }
        return fail(error, failedPath, Op::Copy, err);
    }
    return true;
}

bool moveItem(const std::string& from, const std::string& to, Error* error) {
    struct stat st;
    if (!lstatPath(from, st)) {
        return fail(error, from, Op::Move);
    }
    // No replacing: a file that appears at `to` meanwhile must not be lost.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // rename would silently replace an existing file, so the destination is looked at first.
    // EINVAL also comes from moving a folder into itself; rename then fails in the same way and
    // the error is reported below.
    if (errno == EINVAL || errno == ENOSYS) {  // a file system without the flag
        if (lstatPath(to, st)) {
            return fail(error, to, Op::Move, EEXIST);
        }
        if (::rename(from.c_str(), to.c_str()) == 0) {
            return true;
        }
    }
    if (errno == EEXIST) {
        return fail(error, to, Op::Move, EEXIST);
    }
    if (errno != EXDEV) {
        return fail(error, from, Op::Move);
    }
    // EXDEV means the two paths are on different file systems, where rename cannot work. The
    // source is removed only after a complete copy; if that removal fails, the result is false
    // although the copy stays at `to`.
    return copyItem(from, to, error) && removeItem(from, error);
}

// One rename swaps the file in, so `original` is never missing in between, and it need not exist
// beforehand. Both must be on the same file system: there is no fallback to copying as in
// `moveItem`.
bool replaceItem(const std::string& original, const std::string& replacement, Error* error) {
    if (::rename(replacement.c_str(), original.c_str()) != 0) {
        return fail(error, errno == ENOENT ? replacement : original, Op::Move);
    }
    return true;
}

bool linkItem(const std::string& from, const std::string& to, Error* error) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        // EEXIST can only concern the new name; other failures are reported against the source.
        return fail(error, errno == EEXIST ? to : from, Op::Link);
    }
    return true;
}

// `destination` is stored as given and not checked. A relative one is resolved from the folder of
// the link, not from the current folder.
bool createSymbolicLink(const std::string& path, const std::string& destination, Error* error) {
    if (::symlink(destination.c_str(), path.c_str()) != 0) {
        return fail(error, path, Op::Link);
    }
    return true;
}

std::optional<std::string> destinationOfSymbolicLink(const std::string& path, Error* error) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            fail(error, path, Op::Read);
            return std::nullopt;
        }
        // readlink cuts a long target short without saying so, so a full buffer may hold only part
        // of it. A target of exactly 256 bytes fills the first buffer and is read again with 512.
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Describes a link itself, not its target.
std::optional<FileAttributes> attributesOfItem(const std::string& path, Error* error) {
    struct stat st;
    if (!lstatPath(path, st)) {
        fail(error, path, Op::Attributes);
        return std::nullopt;
    }
    return attributesOf(st);
}

// Follows links, so the date changes on the target; the access time is left alone.
bool setModificationDate(const std::string& path, Date date, Error* error) {
    if (!setTimes(path, timespecOf(date), true)) {
        return fail(error, path, Op::Write);
    }
    return true;
}

std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path, Error* error,
                                                            bool includeHidden) {
    auto names = listNames(path, includeHidden);
    if (!names) {
        fail(error, path, Op::Read);
    }
    return names;
}

bool enumerate(const std::string& path,
               const std::function<Visit(const std::string&, const FileAttributes&)>& visitor,
               Error* error) {
    bool stopped = false;
    // True when the walk finished and also when the visitor stopped it; a visitor that needs the
    // difference must remember it.
    return enumerateIn(path, "", visitor, stopped, error);
}

std::optional<std::string> contentsOfFile(const std::string& path, Error* error) {
    FdCloser in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        fail(error, path, Op::Read);
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(in.fd, &st) != 0) {
        fail(error, path, Op::Read);
        return std::nullopt;
    }
    // Opening a folder for reading succeeds, so it is turned away here with EISDIR.
    if (S_ISDIR(st.st_mode)) {
        fail(error, path, Op::Read, EISDIR);
        return std::nullopt;
    }
    std::string contents;
    // The size is only a hint: files in /proc report 0 yet have contents, and a file may grow
    // while it is read. The loop below goes on until read returns 0.
    contents.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(error, path, Op::Read);
            return std::nullopt;
        }
        if (n == 0) {
            return contents;
        }
        contents.append(buffer, static_cast<size_t>(n));
    }
}

bool writeFile(const std::string& path, std::string_view contents, Error* error,
               uint32_t permissions, Durability durability) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // The temporary file sits beside the target because rename works only within one file system:
    // "/a/b.txt" gives "/a/.b.txt.XXXXXX". `isTemporaryFileName` must match any change to this
    // pattern.
    std::string temp = folder + "." + lastComponent(path) + ".XXXXXX";
    // mkstemp writes the chosen letters back into `temp`, which from here on holds the real name,
    // and creates the file with mode 0600.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return fail(error, path, Op::Write);
    }
    // Holds the descriptor, and with it the lock, until the function returns, which is after the
    // rename.
    FdCloser closer{fd};
    ::flock(fd, LOCK_EX);  // tells the cleanup of abandoned files that this one is alive
    // A file written with wider access by an older version narrows to what is asked now.
    struct stat existing;
    // Access can only narrow: an existing 0644 with 0600 asked becomes 0600, and an existing 0400
    // stays 0400. The full `permissions` apply only when stat finds no file.
    mode_t mode =
        ::stat(path.c_str(), &existing) == 0 ? existing.st_mode & permissions & 07777 : permissions;
    // The mode is set before any contents are written. When asked for, fsync comes before the
    // rename, so that the final name does not come to stand for data that has not reached the
    // disk.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, contents.data(), contents.size()) ||
        (durability == Durability::Synced && ::fsync(fd) != 0)) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail(error, path, Op::Write, err);
    }
    // Whoever opens `path` gets the old contents or the new, never a mixture. A link at `path` is
    // itself replaced, not the file it points to.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail(error, path, Op::Write, err);
    }
    return true;
}

namespace {

// ".<name>.XXXXXX", as mkstemp completes writeFile's template, for a name with `suffix`.
bool isTemporaryFileName(std::string_view name, std::string_view suffix) {
    constexpr size_t kSuffix = 7;  // "." and six letters or digits
    // The shortest match has nine characters: a dot, one character of name and the seven-character
    // ending. For ".a.db.Ab12Cd" (12 characters) the second dot is expected at 5, and the part
    // between, "a.db", must end with `suffix`.
    if (name.size() < 2 + kSuffix || name[0] != '.' || name[name.size() - kSuffix] != '.' ||
        !name.substr(1, name.size() - 1 - kSuffix).ends_with(suffix)) {
        return false;
    }
    return std::all_of(name.end() - 6, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

// Removes what a `writeFile` that never finished left behind and returns how many files went. A
// folder that cannot be listed gives 0, and files that cannot be opened are passed over.
size_t removeAbandonedTemporaryFiles(const std::string& folder, std::string_view nameSuffix,
                                     double minimumAgeSeconds) {
    auto names = contentsOfDirectory(folder, nullptr, true);
    if (!names) {
        return 0;
    }
    // File times come from the system's real clock, so age is measured against it too.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    size_t removed = 0;
    for (const std::string& name : *names) {
        if (!isTemporaryFileName(name, nameSuffix)) {
            continue;
        }
        const std::string path = folder + "/" + name;
        // O_NOFOLLOW refuses a link with a matching name, and O_NONBLOCK keeps a pipe from holding
        // up the open.
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        FdCloser closer{fd};
        struct stat st;
        // A lock that cannot be had at once means a `writeFile` is still at work. The minimum age
        // covers the short time between its mkstemp and its flock, when the file is not yet
        // locked. Age counts whole seconds only.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            double(now.tv_sec - st.st_mtim.tv_sec) < minimumAgeSeconds ||
            ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        if (::unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

bool removeAccessOfOthers(const std::string& path, Error* error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        // A missing item has no access to take away, so it counts as success.
        return errno == ENOENT || fail(error, path, Op::Attributes);
    }
    if (S_ISLNK(st.st_mode)) {
        // A link's target was chosen by the user (a shared folder, say): its mode is theirs.
        struct stat target;
        if (::stat(path.c_str(), &target) == 0 && (target.st_mode & 077) != 0) {
            log("Files: %s is a link to a folder or file others can reach (mode %03o); its mode "
                "is left as it is",
                escapeControlBytes(path).c_str(), unsigned(target.st_mode & 0777));
        }
        return true;
    }
    if ((st.st_mode & 077) == 0) {
        return true;
    }
    // Clears the bits of group and others and keeps the rest: 0755 becomes 0700 and 0644 becomes
    // 0600. Only the item itself changes, not what a folder contains.
    if (::chmod(path.c_str(), st.st_mode & 07700) != 0) {
        return fail(error, path, Op::Write);
    }
    return true;
}

// Accepts both codes `fileError` can give for a missing file, and a plain POSIX ENOENT from code
// that does not go through it. As `fileError` maps ENOTDIR to the same codes, a path leading
// through a non-folder counts as not found too.
bool isFileNotFoundError(const Error& error) {
    return error.is(kCocoaErrorDomain, kFileNoSuchFileError) ||
           error.is(kCocoaErrorDomain, kFileReadNoSuchFileError) ||
           error.is(kPOSIXErrorDomain, ENOENT);
}

}  // namespace pf::FileManager

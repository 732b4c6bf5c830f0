#include "platform/foundation/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace pf {

namespace {

// Close-on-exec: a helper program started later must not keep the lock alive after we end.
int openLockFile(const std::string& path, bool create) {
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The descriptors of the locks held now; never destroyed, as a lock may outlive static
// destruction.
std::mutex& heldMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::set<int>& heldDescriptors() {
    static auto* held = new std::set<int>;
    return *held;
}

}  // namespace

std::unique_ptr<FileLock> FileLock::tryLock(const std::string& path, Error* error) {
    return take(path, false, error);
}

std::unique_ptr<FileLock> FileLock::lock(const std::string& path, Error* error) {
    return take(path, true, error);
}

std::unique_ptr<FileLock> FileLock::tryLockFolder(const std::string& path, Error* error) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        Error e = Error::posix(errno, "The folder cannot be opened to be locked");
        e.userInfo["NSFilePath"] = path;
        setError(error, std::move(e));
        return nullptr;
    }
    return hold(path, fd, false, false, error);
}

std::unique_ptr<FileLock> FileLock::take(const std::string& path, bool wait, Error* error) {
    int fd = openLockFile(path, true);
    if (fd < 0) {
        Error e = Error::posix(errno, "The lock file cannot be opened");
        e.userInfo["NSFilePath"] = path;
        setError(error, std::move(e));
        return nullptr;
    }
    return hold(path, fd, wait, true, error);
}

std::unique_ptr<FileLock> FileLock::hold(const std::string& path, int fd, bool wait,
                                         bool ownFileOnly, Error* error) {
    auto fail = [&](int err, const char* description) {
        ::close(fd);
        Error e = Error::posix(err, description);
        e.userInfo["NSFilePath"] = path;
        setError(error, std::move(e));
        return nullptr;
    };
    struct stat st;
    if (ownFileOnly && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        return fail(EINVAL, "The lock file is not a regular file");
    }
    int result;
    do {
        result = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int err = errno;
        return fail(err, err == EWOULDBLOCK ? "The lock is held by another process" : "");
    }
    // Its note replaces the file's contents: never in a file of someone else's, nor through a
    // second name of one of the user's own files.
    if (ownFileOnly) {
        const char* refusal = nullptr;
        int err = EPERM;
        if (::fstat(fd, &st) != 0) {
            refusal = "The lock file cannot be looked at";
        } else if (st.st_uid != ::geteuid()) {
            refusal = "The lock file belongs to another user";
        } else if (st.st_nlink != 1) {
            // Told apart from the others: a folder copied with hard links shares every file.
            refusal = "The lock file has another name besides this one";
            err = EMLINK;
        }
        if (refusal) {
            ::flock(fd, LOCK_UN);
            return fail(err, refusal);
        }
    }
    {
        std::lock_guard guard(heldMutex());
        heldDescriptors().insert(fd);
    }
    return std::unique_ptr<FileLock>(new FileLock(path, fd));
}

bool FileLock::isHeld(const std::string& path) {
    int fd = openLockFile(path, false);
    if (fd < 0) {
        return false;
    }
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::optional<FileLock::Holder> FileLock::holderOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, where;
        long long pid = -1;
        fields >> number >> kind;
        if (kind == "->") {
            continue;  // a process waiting for the lock, not holding it
        }
        fields >> advisory >> mode >> pid >> where;
        if (kind != "FLOCK" || where != device || pid < 0) {
            continue;
        }
        Holder holder;
        holder.pid = pid_t(pid);
        const std::string process = "/proc/" + std::to_string(pid);
        struct stat running;
        if (pid > 0 && ::stat(process.c_str(), &running) == 0) {
            holder.running = true;
            holder.uid = running.st_uid;
            std::ifstream comm(process + "/comm");
            std::getline(comm, holder.command);
        }
        return holder;
    }
    return std::nullopt;
}

void FileLock::releaseAllHeld() {
    std::lock_guard guard(heldMutex());
    for (int fd : heldDescriptors()) {
        ::flock(fd, LOCK_UN);
    }
}

bool FileLock::writeNote(const std::string& note, Error* error) {
    if (note.size() > kMaxNote) {
        return setError(error, Error::posix(EFBIG, "The lock file's note is too long"));
    }
    int result;
    do {
        result = ::ftruncate(fd_, 0);
    } while (result != 0 && errno == EINTR);
    size_t written = 0;
    while (result == 0 && written < note.size()) {
        ssize_t n = ::pwrite(fd_, note.data() + written, note.size() - written, off_t(written));
        if (n < 0 && errno != EINTR) {
            result = -1;
        } else if (n == 0) {
            // Nothing taken and no reason given: asking again would spin for ever.
            errno = EIO;
            result = -1;
        } else if (n > 0) {
            written += size_t(n);
        }
    }
    if (result != 0) {
        Error e = Error::posix(errno, "The lock file's note cannot be written");
        e.userInfo["NSFilePath"] = path_;
        return setError(error, std::move(e));
    }
    return true;
}

std::optional<std::string> FileLock::readNote(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::nullopt;
    }
    // Only a note this user wrote: anyone who can write the folder could leave a file there.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return std::nullopt;
    }
    std::string note(kMaxNote, '\0');
    size_t got = 0;
    while (got < note.size()) {
        ssize_t n = ::pread(fd, note.data() + got, note.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += size_t(n);
    }
    ::close(fd);
    note.resize(got);
    return note;
}

FileLock::~FileLock() {
    {
        std::lock_guard guard(heldMutex());
        heldDescriptors().erase(fd_);
    }
    // The lock belongs to the open file, which a child forked a moment ago may still share
    // until it runs its program (close-on-exec acts only then): unlocked here, it is free now.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

}  // namespace pf

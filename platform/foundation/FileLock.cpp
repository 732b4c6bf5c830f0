#include "platform/foundation/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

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

std::unique_ptr<FileLock> FileLock::take(const std::string& path, bool wait, Error* error) {
    int fd = openLockFile(path, true);
    if (fd < 0) {
        Error e = Error::posix(errno, "The lock file cannot be opened");
        e.userInfo["NSFilePath"] = path;
        setError(error, std::move(e));
        return nullptr;
    }
    int result;
    do {
        result = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        int err = errno;
        ::close(fd);
        Error e =
            Error::posix(err, err == EWOULDBLOCK ? "The lock is held by another process" : "");
        e.userInfo["NSFilePath"] = path;
        setError(error, std::move(e));
        return nullptr;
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

void FileLock::releaseAllHeld() {
    std::lock_guard guard(heldMutex());
    for (int fd : heldDescriptors()) {
        ::flock(fd, LOCK_UN);
    }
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

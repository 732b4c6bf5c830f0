// An exclusive advisory lock (flock) on a file, held for as long as the object lives: it tells
// other processes that a folder is in use, and goes with the process however that ends. It is
// free as soon as the object goes, even while a child forked before still shares its file.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace pf {

class FileLock {
  public:
    // Takes the lock on `path` without waiting, making the file (mode 0600) when it is missing.
    // Null when another open file holds it (POSIX error EWOULDBLOCK) or it cannot be opened.
    // Only a regular file is locked, and one that is this user's alone (theirs, with one name;
    // a file with another name is refused with EMLINK): the holder writes its note into it.
    static std::unique_ptr<FileLock> tryLock(const std::string& path, Error* error = nullptr);
    // Takes the lock on the folder `path` itself (through links), without waiting: nothing is
    // made or written, so it needs only the right to read the folder. Null as tryLock; such a
    // lock takes no note.
    static std::unique_ptr<FileLock> tryLockFolder(const std::string& path, Error* error = nullptr);
    // The same, waiting for the lock while another process holds it: for short critical steps.
    static std::unique_ptr<FileLock> lock(const std::string& path, Error* error = nullptr);
    // True when some process holds the lock on `path` now; false when the file is missing.
    static bool isHeld(const std::string& path);
    // The process that took the lock held on a file or folder, as the kernel's table of locks
    // names it. A process it started may keep the lock after it ended: `running` tells.
    struct Holder {
        pid_t pid = 0;  // 0 when the kernel cannot name it here (ended, or in another namespace)
        bool running = false;
        uid_t uid = 0;        // while it runs
        std::string command;  // its name, while it runs
    };
    // Nullopt when the table cannot be read or shows no lock held on `path`.
    static std::optional<Holder> holderOf(const std::string& path);
    // Lets go of every lock this process holds, for a process about to _exit without running
    // its destructors: the kernel frees a lock only once no process shares its file, and a
    // child still between its fork and its program does.
    static void releaseAllHeld();

    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    const std::string& path() const { return path_; }
    // Replaces the lock file's contents with `note` (who holds it), for others to read while
    // the lock is held.
    bool writeNote(const std::string& note, Error* error = nullptr);
    // The contents of the lock file at `path`, at most kMaxNote bytes; nullopt when it cannot
    // be read or is not a regular file of this user's. A note being written may be read cut
    // short.
    static std::optional<std::string> readNote(const std::string& path);
    static constexpr size_t kMaxNote = 4096;

  private:
    static std::unique_ptr<FileLock> take(const std::string& path, bool wait, Error* error);
    static std::unique_ptr<FileLock> hold(const std::string& path, int fd, bool wait,
                                          bool ownFileOnly, Error* error);
    FileLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::string path_;
    int fd_;
};

}  // namespace pf

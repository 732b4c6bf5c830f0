// A journal package held by this copy. The package's folder itself is locked, so that every
// name reaching it (a link from another container, a bind mount) meets the one lock, and
// nothing is made or written in the folder it lives in, which may be anyone's. A later start
// that finds it held learns whose copy holds it from a note in the user's private folder.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/FileLock.h"

namespace vlmain {

class PackageLock {
  public:
    enum class Result { Claimed, Held, Failed };

    // Locks the package at `package` for the copy open on `root`. Held when another process
    // has it: `holder` is then the process the system names, when it does, and `holderNote`
    // that copy's note (its root, as written, unchecked) when it left one.
    static Result take(const std::string& package, const std::string& root,
                       std::unique_ptr<PackageLock>& lock, std::string& holderNote,
                       std::optional<pf::FileLock::Holder>& holder, pf::Error& error);

    ~PackageLock();
    PackageLock(const PackageLock&) = delete;
    PackageLock& operator=(const PackageLock&) = delete;

    // Whether this is the lock of the package folder `device`/`inode`, whatever its name now.
    bool locks(dev_t device, ino_t inode) const { return device == device_ && inode == inode_; }

  private:
    PackageLock(std::unique_ptr<pf::FileLock> lock, std::string notePath, dev_t device, ino_t inode)
        : lock_(std::move(lock)), notePath_(std::move(notePath)), device_(device), inode_(inode) {}
    std::unique_ptr<pf::FileLock> lock_;
    std::string notePath_;
    dev_t device_;
    ino_t inode_;
};

}  // namespace vlmain

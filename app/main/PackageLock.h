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
    // has it: `holderNote` is then that copy's note (its root, as written, unchecked) when it
    // left one, and `holderUid` the user whose process holds it when the system tells.
    static Result take(const std::string& package, const std::string& root,
                       std::unique_ptr<PackageLock>& lock, std::string& holderNote,
                       std::optional<uid_t>& holderUid, pf::Error& error);

    ~PackageLock();
    PackageLock(const PackageLock&) = delete;
    PackageLock& operator=(const PackageLock&) = delete;

  private:
    PackageLock(std::unique_ptr<pf::FileLock> lock, std::string notePath)
        : lock_(std::move(lock)), notePath_(std::move(notePath)) {}
    std::unique_ptr<pf::FileLock> lock_;
    std::string notePath_;
};

}  // namespace vlmain

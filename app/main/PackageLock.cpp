#include "app/main/PackageLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/foundation/Log.h"

namespace vlmain {

namespace {

bool isPrivateFolder(const std::string& folder) {
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The folders holders' notes live in, in the order they are looked for: one in the session's
// runtime folder when that is the user's private one, then one in the user's cache folder,
// which is in their home and no other user can take first. With `make`, each is made when
// missing. Only folders of the user's alone.
std::vector<std::string> noteFolders(bool make) {
    std::vector<std::string> bases;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime == '/' && isPrivateFolder(runtime)) {
        bases.emplace_back(runtime);
    }
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
        bases.emplace_back(cache);
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        bases.push_back(std::string(home) + "/.cache");
    }
    std::vector<std::string> folders;
    for (const std::string& base : bases) {
        const std::string folder = base + "/vorlin-holders";
        if (make) {
            ::mkdir(base.c_str(), 0700);
            ::mkdir(folder.c_str(), 0700);
        }
        if (isPrivateFolder(folder)) {
            folders.push_back(folder);
        }
    }
    return folders;
}

std::string noteName(const struct stat& package) {
    char name[64];
    std::snprintf(name, sizeof name, "journal-%llx-%llx",
                  static_cast<unsigned long long>(package.st_dev),
                  static_cast<unsigned long long>(package.st_ino));
    return name;
}

// Replaces the note `name` with `root` in the first note folder; its path, or "".
std::string writeNote(const std::string& name, const std::string& root) {
    std::vector<std::string> folders = noteFolders(true);
    if (folders.empty()) {
        return "";
    }
    const std::string path = folders.front() + "/" + name;
    const std::string temporary = folders.front() + "/." + name + "." + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return "";
    }
    const std::string text = root + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return "";
    }
    return path;
}

std::string readNote(const std::string& name) {
    for (const std::string& folder : noteFolders(false)) {
        if (std::optional<std::string> note = pf::FileLock::readNote(folder + "/" + name)) {
            return note->substr(0, note->find('\n'));
        }
    }
    return "";
}

}  // namespace

PackageLock::Result PackageLock::take(const std::string& package, const std::string& root,
                                      std::unique_ptr<PackageLock>& lock, std::string& holderNote,
                                      std::optional<pf::FileLock::Holder>& holder,
                                      pf::Error& error) {
    struct stat st;
    if (::stat(package.c_str(), &st) != 0) {
        error = pf::Error::posix(errno, "The journal cannot be reached");
        error.userInfo["NSFilePath"] = package;
        return Result::Failed;
    }
    std::unique_ptr<pf::FileLock> held = pf::FileLock::tryLockFolder(package, &error);
    const std::string name = noteName(st);
    if (!held) {
        if (!error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK)) {
            return Result::Failed;
        }
        holder = pf::FileLock::holderOf(package);
        if (!holder || !holder->running || holder->uid == ::geteuid()) {
            holderNote = readNote(name);
        }
        return Result::Held;
    }
    std::string notePath = writeNote(name, root);
    if (notePath.empty()) {
        // Still held: a start reaching it another way is refused rather than handed over.
        pf::log("Start: no private folder takes the note of who holds a journal");
    }
    lock.reset(new PackageLock(std::move(held), std::move(notePath), st.st_dev, st.st_ino));
    return Result::Claimed;
}

PackageLock::~PackageLock() {
    // Before the lock goes: once it is free, the note is the next holder's to write.
    if (!notePath_.empty()) {
        ::unlink(notePath_.c_str());
    }
}

}  // namespace vlmain

#include "app/main/ClaimFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "VLCore/Model/VLJournalPackageFile.h"
#include "app/main/PackageLock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace vlmain {

std::string shown(const std::string& text) {
    return pf::escapeControlBytes(text);
}

std::string reasonOf(const pf::Error& error) {
    std::string reason = error.localizedDescription;
    while (!reason.empty() && reason.back() == '.') {
        reason.pop_back();
    }
    if (auto path = error.userInfo.find("NSFilePath"); path != error.userInfo.end()) {
        if (const std::string* text = path->second.string();
            text && reason.find(shown(*text)) == std::string::npos) {
            reason += (reason.empty() ? "" : ": ") + *text;
        }
    }
    const pf::Error* posix = &error;
    while (posix && posix->domain != pf::kPOSIXErrorDomain) {
        posix = posix->underlyingError.get();
    }
    if (posix) {
        reason += " (" + std::string(std::strerror(int(posix->code))) + ")";
    } else if (!error.domain.empty()) {
        reason += " (" + error.domain + " error " + std::to_string(error.code) + ")";
    }
    return shown(reason);
}

namespace {

// A note names a container by its absolute path; anything else (a note still being written,
// or one left by someone else) names none.
bool isContainerNote(const std::string& note) {
    return !note.empty() && note.front() == '/' &&
           std::none_of(note.begin(), note.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

Holder holderOf(const std::string& lockPath) {
    Holder holder;
    holder.process = pf::FileLock::holderOf(lockPath);
    struct stat st;
    if (::lstat(lockPath.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
        holder.otherUser = st.st_uid;
        return holder;
    }
    std::string note = pf::FileLock::readNote(lockPath).value_or("");
    note = note.substr(0, note.find('\n'));
    if (isContainerNote(note)) {
        holder.root = note;
    }
    return holder;
}

void noteHolder(pf::FileLock& lock, const std::string& root) {
    pf::Error error;
    if (!lock.writeNote(root + "\n", &error)) {
        // Still held: such a start is refused, not handed over.
        pf::log("Start: %s", shown(error.debugDescription()).c_str());
    }
}

namespace {

// A journal folder as this container names it, and where it really is when that differs.
std::string describe(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, ec);
    return shown(ec || resolved == folder ? folder : folder + " (" + resolved.string() + ")");
}

using FolderIdentity = std::pair<dev_t, ino_t>;

std::optional<FolderIdentity> identityOf(const std::string& folder, pf::Error& error) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        error = pf::Error::posix(errno, "The journal folder cannot be reached");
        error.userInfo["NSFilePath"] = folder;
        return std::nullopt;
    }
    return FolderIdentity{st.st_dev, st.st_ino};
}

// Why `folder` could not be made: a link on its way that leads nowhere, or something on its
// way that is no folder, else the system's reason.
pf::Error notMade(const std::string& folder, const pf::Error& cause) {
    std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
    for (std::filesystem::path step = path; !step.empty() && step != step.root_path();
         step = step.parent_path()) {
        std::error_code ec;
        const std::filesystem::file_status own = std::filesystem::symlink_status(step, ec);
        if (ec || !std::filesystem::exists(own)) {
            continue;
        }
        if (std::filesystem::is_symlink(own) && !std::filesystem::exists(step, ec)) {
            const std::string target = std::filesystem::read_symlink(step, ec).string();
            return pf::Error::posix(ENOENT, shown(step.string()) + " is a link to " +
                                                shown(target) + ", which does not exist");
        }
        if (!std::filesystem::is_directory(step, ec)) {
            return pf::Error::posix(ENOTDIR, shown(step.string()) + " is not a folder");
        }
        break;
    }
    pf::Error error = pf::Error::posix(ENOENT, "The folder cannot be made");
    error.userInfo["NSFilePath"] = folder;
    error.underlyingError = std::make_shared<pf::Error>(cause);
    return error;
}

}  // namespace

bool FolderPreparation::ready(const std::string& folder, pf::Error& error) {
    auto [it, fresh] = outcomes_.try_emplace(folder);
    if (fresh) {
        pf::Error cause;
        if (!pf::FileManager::createDirectory(folder, true, &cause)) {
            it->second = notMade(folder, cause);
        } else if (!pf::FileManager::removeAccessOfOthers(folder, &cause)) {
            it->second = cause;
        }
    }
    if (it->second) {
        error = *it->second;
        return false;
    }
    return true;
}

namespace {

// The locks of one claim, each folder locked once however many ways lead to it: two locks of
// one file in one process would keep each other out.
class FolderLocks {
  public:
    FolderLocks(std::string root, JournalClaim& claim) : root_(std::move(root)), claim_(claim) {
        claim_.folderLocks.clear();
        claim_.packageLocks.clear();
    }

    // A folder that is one already locked (the container itself among them) counts as locked.
    void alreadyLocked(const std::string& folder) {
        pf::Error ignored;
        if (std::optional<FolderIdentity> id = identityOf(folder, ignored)) {
            locked_.insert(*id);
        }
    }

    // Takes the lock in `folder`; Held (with the lock file's holder) when another process has
    // it, Failed with `error` when it cannot be taken.
    FolderClaim claim(const std::string& folder, Holder& holder, pf::Error& error) {
        std::optional<FolderIdentity> id = identityOf(folder, error);
        if (!id) {
            return FolderClaim::Failed;
        }
        if (locked_.contains(*id)) {
            return FolderClaim::Claimed;
        }
        const std::string lockPath = journalFolderLockPath(folder);
        std::unique_ptr<pf::FileLock> lock = pf::FileLock::tryLock(lockPath, &error);
        if (!lock) {
            if (!error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK)) {
                return FolderClaim::Failed;
            }
            holder = holderOf(lockPath);
            return FolderClaim::Held;
        }
        noteHolder(*lock, root_);
        claim_.folderLocks.push_back(std::move(lock));
        locked_.insert(*id);
        return FolderClaim::Claimed;
    }

  private:
    std::string root_;
    JournalClaim& claim_;
    std::set<FolderIdentity> locked_;
};

// The identity of the file at `path` itself, when there is one.
std::optional<FolderIdentity> lockFileIdentity(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FolderIdentity{st.st_dev, st.st_ino};
}

// Whether `folder` is the container or one of the journal folders `claim` holds, under
// whatever name: the lock file in it is one of the claim's.
bool holdsFolder(const JournalClaim& claim, const std::string& folder) {
    const std::optional<FolderIdentity> id = lockFileIdentity(journalFolderLockPath(folder));
    if (!id) {
        return false;
    }
    auto same = [&](const std::unique_ptr<pf::FileLock>& lock) {
        return lock && lockFileIdentity(lock->path()) == id;
    };
    return same(claim.lock) ||
           std::any_of(claim.folderLocks.begin(), claim.folderLocks.end(), same);
}

// Takes the lock of the journal package at `package` into `claim`, once however many ways
// lead to it: two locks of one folder in one process would keep each other out.
FolderClaim lockPackage(const std::string& root, const std::string& package, JournalClaim& claim,
                        Holder& holder, pf::Error& error) {
    std::optional<FolderIdentity> id = identityOf(package, error);
    if (!id) {
        return FolderClaim::Failed;
    }
    if (std::any_of(claim.packageLocks.begin(), claim.packageLocks.end(),
                    [&](const std::unique_ptr<PackageLock>& lock) {
                        return lock->locks(id->first, id->second);
                    })) {
        return FolderClaim::Claimed;
    }
    std::unique_ptr<PackageLock> lock;
    std::string note;
    switch (PackageLock::take(package, root, lock, note, holder.process, error)) {
        case PackageLock::Result::Claimed:
            claim.packageLocks.push_back(std::move(lock));
            return FolderClaim::Claimed;
        case PackageLock::Result::Held:
            if (holder.process && holder.process->running && holder.process->uid != ::geteuid()) {
                holder.otherUser = holder.process->uid;
            } else if (isContainerNote(note)) {
                holder.root = note;
            }
            return FolderClaim::Held;
        case PackageLock::Result::Failed:
            break;
    }
    return FolderClaim::Failed;
}

bool isPackageName(const std::string& name) {
    const std::string extension = std::string(".") + VLJournalPackageFile::kPackageExtension;
    const std::string suffix = VLJournalPackageFile::kUbiquitousSuffix;
    return (name.size() > extension.size() && name.ends_with(extension)) ||
           (name.size() > suffix.size() && name.ends_with(suffix));
}

// The journal packages in `folder`, reached through links too.
std::vector<std::string> packagesIn(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code itemError;
        if (isPackageName(item.path().filename().string()) && item.is_directory(itemError)) {
            found.push_back(item.path().string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The folder the package at `package` (in the journal folder `folder`) really lives in, when
// that is another folder: it was linked in.
std::optional<std::string> elsewhereFolderOf(const std::string& package,
                                             const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(package, ec);
    const std::filesystem::path here = std::filesystem::canonical(folder, ec);
    if (ec || real.parent_path() == here) {
        return std::nullopt;
    }
    return real.parent_path().string();
}

// Whether another copy of this user's holds `folder` as one of its journal folders: a package
// that lives there is that copy's journal, even one it made after it started. Only a lock file
// of this user's counts, and nothing is made there.
bool heldAsJournalFolder(const std::string& folder, Holder& holder) {
    const std::string lockPath = journalFolderLockPath(folder);
    struct stat st;
    if (::lstat(lockPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        !pf::FileLock::isHeld(lockPath)) {
        return false;
    }
    holder = holderOf(lockPath);
    return true;
}

// Takes the lock of the journal package at `package`, found in the journal folder `folder`,
// into `claim`: Held, with `held`, when another copy holds it, or holds the folder it really
// lives in as one of its journal folders.
FolderClaim claimPackageIn(const std::string& root, const std::string& package,
                           const std::string& folder, JournalClaim& claim, Held& held,
                           pf::Error& error) {
    held.what = "the journal " + describe(package);
    held.locked = package;
    held.holder = Holder();
    std::optional<std::string> home = elsewhereFolderOf(package, folder);
    if (home && !holdsFolder(claim, *home) && heldAsJournalFolder(*home, held.holder)) {
        held.locked = journalFolderLockPath(*home);
        return FolderClaim::Held;
    }
    return lockPackage(root, package, claim, held.holder, error);
}

}  // namespace

FolderClaim claimFolders(const pf::Container& container, bool iCloud, JournalClaim& claim,
                         FolderPreparation& preparation, Held& held, pf::Error& error) {
    FolderLocks folderLocks(container.rootPath(), claim);
    folderLocks.alreadyLocked(container.rootPath());
    const std::vector<std::string> folders = journalFolders(container);
    std::vector<std::string> claimed;
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        const bool optional = i > 0 && !iCloud;
        error = pf::Error();
        FolderClaim result = FolderClaim::Failed;
        if (preparation.ready(folder, error)) {
            result = folderLocks.claim(folder, held.holder, error);
        }
        if (result == FolderClaim::Failed && optional) {
            if (preparation.firstLeftOut(folder)) {
                pf::log(
                    "Start: the iCloud stand-in's journal folder %s is left out while iCloud "
                    "is off: %s",
                    shown(folder).c_str(), reasonOf(error).c_str());
            }
            continue;
        }
        if (result != FolderClaim::Claimed) {
            held.what = "the journal folder " + describe(folder);
            held.lockPath = journalFolderLockPath(folder);
            held.locked = held.lockPath;
            claim.folderLocks.clear();
            return result;
        }
        claimed.push_back(folder);
    }
    for (const std::string& folder : claimed) {
        for (const std::string& package : packagesIn(folder)) {
            error = pf::Error();
            const FolderClaim result =
                claimPackageIn(container.rootPath(), package, folder, claim, held, error);
            if (result == FolderClaim::Held) {
                claim.folderLocks.clear();
                claim.packageLocks.clear();
                return FolderClaim::Held;
            }
            if (result == FolderClaim::Failed && preparation.firstLeftOut(package)) {
                // Not ours to lock (unreadable, or a file system without locks): the journal
                // opens, unguarded against a copy that reaches it another way.
                pf::log("Start: the journal %s cannot be locked: %s", shown(package).c_str(),
                        reasonOf(error).c_str());
            }
        }
    }
    held = Held();
    return FolderClaim::Claimed;
}

FolderClaim claimLaterPackage(const std::string& root, const std::string& package,
                              JournalClaim& claim, Held& held, pf::Error& error) {
    const std::string folder = std::filesystem::path(package).parent_path().string();
    return claimPackageIn(root, package, folder, claim, held, error);
}

}  // namespace vlmain

#include "app/main/JournalClaim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "VLCore/Model/VLJournalPackageFile.h"

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/ui/Application.h"
#include "platform/ui/InstanceChannel.h"

namespace vlmain {

namespace {

// Between offers to a copy that holds the lock but does not listen yet (it listens once its
// journal is open) or has stopped listening and is about to end.
constexpr auto kOfferInterval = std::chrono::milliseconds(100);

using Offer = pf::ui::InstanceChannel::Offer;

enum class FolderClaim { Claimed, Held, Failed };

// Who holds a lock another process holds, as far as its lock file tells.
struct Holder {
    std::string root;                // the container its holder noted; "" when none can be trusted
    std::optional<uid_t> otherUser;  // the owner of a lock file that is not this user's
};

// A note names a container by its absolute path; anything else (a note still being written,
// or one left by someone else) names none.
bool isContainerNote(const std::string& note) {
    return !note.empty() && note.front() == '/' &&
           std::none_of(note.begin(), note.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

Holder holderOf(const std::string& lockPath) {
    Holder holder;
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

// Notes this copy's container root in a lock it took, for a later start that reaches the lock
// another way (another container, a bind mount) to hand over to this copy.
void noteHolder(pf::FileLock& lock, const std::string& root) {
    pf::Error error;
    if (!lock.writeNote(root + "\n", &error)) {
        // Still held: such a start is refused, not handed over.
        pf::log("Start: %s", error.debugDescription().c_str());
    }
}

// A journal folder as this container names it, and where it really is when that differs.
std::string describe(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, ec);
    return ec || resolved == folder ? folder : folder + " (" + resolved.string() + ")";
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

// The locks of one claim, each folder locked once however many ways lead to it: two locks of
// one file in one process would keep each other out.
class FolderLocks {
  public:
    FolderLocks(std::string root, std::vector<std::unique_ptr<pf::FileLock>>& locks)
        : root_(std::move(root)), locks_(locks) {
        locks_.clear();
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
        locks_.push_back(std::move(lock));
        locked_.insert(*id);
        return FolderClaim::Claimed;
    }

  private:
    std::string root_;
    std::vector<std::unique_ptr<pf::FileLock>>& locks_;
    std::set<FolderIdentity> locked_;
};

bool isPackageName(const std::string& name) {
    const std::string extension = std::string(".") + VLJournalPackageFile::kPackageExtension;
    const std::string suffix = VLJournalPackageFile::kUbiquitousSuffix;
    return (name.size() > extension.size() && name.ends_with(extension)) ||
           (name.size() > suffix.size() && name.ends_with(suffix));
}

// The folders the journal packages linked into `folder` really live in: a package linked from
// another container's journal folder is that journal, whichever way it is reached.
std::vector<std::string> foldersOfLinkedPackages(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code itemError;
        if (!item.is_symlink(itemError) || !isPackageName(item.path().filename().string()) ||
            !item.is_directory(itemError)) {
            continue;
        }
        const std::filesystem::path package = std::filesystem::canonical(item.path(), itemError);
        if (!itemError) {
            found.push_back(package.parent_path().string());
        }
    }
    return found;
}

// Takes the lock of every journal folder of `container` and of every folder a package linked
// into one lives in, each noting the container's root for a later start that reaches the
// folder another way. On a folder another copy holds: Held, with that folder and its holder.
// With iCloud off, the iCloud stand-in's folder holds no journal this copy opens: one that
// cannot be made or locked is logged and left out.
FolderClaim claimFolders(const pf::Container& container, bool iCloud,
                         std::vector<std::unique_ptr<pf::FileLock>>& locks, std::string& heldFolder,
                         Holder& holder, pf::Error& error) {
    FolderLocks folderLocks(container.rootPath(), locks);
    folderLocks.alreadyLocked(container.rootPath());
    const std::vector<std::string> folders = journalFolders(container);
    std::vector<std::string> claimed;
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        const bool optional = i > 0 && !iCloud;
        error = pf::Error();
        FolderClaim result = FolderClaim::Failed;
        if (pf::FileManager::createDirectory(folder, true, &error) &&
            pf::FileManager::removeAccessOfOthers(folder, &error)) {
            result = folderLocks.claim(folder, holder, error);
        }
        if (result == FolderClaim::Failed && optional) {
            pf::log(
                "Start: the iCloud stand-in's journal folder %s is left out while iCloud is "
                "off: %s",
                folder.c_str(), error.debugDescription().c_str());
            continue;
        }
        if (result != FolderClaim::Claimed) {
            heldFolder = folder;
            locks.clear();
            return result;
        }
        claimed.push_back(folder);
    }
    for (const std::string& folder : claimed) {
        for (const std::string& packageFolder : foldersOfLinkedPackages(folder)) {
            error = pf::Error();
            switch (folderLocks.claim(packageFolder, holder, error)) {
                case FolderClaim::Claimed:
                    break;
                case FolderClaim::Held:
                    heldFolder = packageFolder;
                    locks.clear();
                    return FolderClaim::Held;
                case FolderClaim::Failed:
                    // Not ours to make writable: the journal opens, unguarded against a copy
                    // that reaches it another way.
                    pf::log("Start: the folder %s of a journal linked into %s cannot be locked: %s",
                            packageFolder.c_str(), folder.c_str(),
                            error.debugDescription().c_str());
                    break;
            }
        }
    }
    return FolderClaim::Claimed;
}

// The error's own words and, where it has one, the system's reason, from its own domain.
std::string reasonOf(const pf::Error& error) {
    std::string reason = error.localizedDescription;
    if (auto path = error.userInfo.find("NSFilePath"); path != error.userInfo.end()) {
        if (const std::string* text = path->second.string()) {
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
    return reason;
}

std::string failure(const std::string& what, const pf::Error& error) {
    return "vorlin: " + what + " cannot be locked for this copy: " + reasonOf(error);
}

// What a start that found `lockPath` held is told: the lock file when it is another user's,
// else the copy that holds it (`openOn`, when it is worth naming).
std::string inUse(const std::string& what, const std::string& lockPath, const Holder& holder,
                  const std::string& openOn) {
    if (holder.otherUser) {
        return what + " is in use: its lock file " + lockPath + " belongs to another user (uid " +
               std::to_string(*holder.otherUser) + "), whose copy of Vorlin holds it.";
    }
    return what + " is in use by another copy of Vorlin" +
           (openOn.empty() ? std::string() : " (open on " + openOn + ")") +
           ", which did not answer; close or end that copy, then start again.";
}

}  // namespace

std::string journalLockPath(const pf::Container& container) {
    return container.rootPath() + "/.vorlin.lock";
}

std::vector<std::string> journalFolders(const pf::Container& container) {
    return {
        container.documentsPath(),
        container.ubiquityPath() + "/" + pf::UbiquityContainer::kDefaultIdentifier + "/Documents"};
}

std::string journalFolderLockPath(const std::string& folder) {
    return folder + "/.vorlin.lock";
}

JournalClaim claimJournal(const std::optional<std::string>& url, bool handOver, bool iCloud) {
    JournalClaim claim;
    std::shared_ptr<pf::Container> container = pf::Container::current();
    const std::string& root = container->rootPath();
    std::vector<std::string> arguments = {"vorlin"};
    if (url) {
        arguments.push_back(*url);
    }
    // What the copy that took or will take the command line is told as.
    auto handedOver = [&](Offer offer, const std::string& openOn) {
        if (offer == Offer::Taken) {
            claim.outcome = JournalClaim::Outcome::HandedOver;
            if (!url) {
                claim.message = "Vorlin is already open on " + openOn + ": raised its window.";
            }
            return true;
        }
        if (offer == Offer::Unconfirmed) {
            // It has the command line and acts on it once free: offering it again, or a person
            // starting again, would act twice.
            claim.outcome = JournalClaim::Outcome::Unconfirmed;
            claim.message =
                "vorlin: Vorlin is open on " + openOn + " but busy: " +
                (url ? std::string("it has been given the link and will act on it")
                     : std::string("it will raise its window")) +
                " once it is free. Do not start it again; should it never come "
                "back (stopped or hung), end that copy's process (kill -KILL when "
                "a plain kill does not end it) and start again" +
                (url ? std::string(" with the link, which went with it.") : std::string("."));
            return true;
        }
        return false;
    };
    // A copy that holds a lock of ours through another path (another container sharing a
    // folder, or this one reached through a bind mount) listens under the root it noted.
    auto offerToHolder = [&](const Holder& holder, const std::string& openOn) {
        return handOver && !holder.root.empty() && holder.root != root &&
               handedOver(pf::ui::Application::offerToInstanceOf(holder.root, arguments), openOn);
    };
    const double deadline = pf::Clock::uptime() + pf::ui::InstanceChannel::handOverWaitLimit();
    pf::Error error;
    std::string heldFolder;
    Holder holder;
    for (;;) {
        const Offer offer = handOver
                                ? pf::ui::Application::shared().offerToRunningInstance(arguments)
                                : Offer::NotReached;
        if (handedOver(offer, root)) {
            return claim;
        }
        error = pf::Error();
        heldFolder.clear();
        holder = Holder();
        claim.lock = pf::FileLock::tryLock(journalLockPath(*container), &error);
        if (claim.lock) {
            noteHolder(*claim.lock, root);
            // The container is ours; its journal folders may be another container's too (a
            // link, a copy of one): the journal is open in one copy only, whichever way in.
            switch (
                claimFolders(*container, iCloud, claim.folderLocks, heldFolder, holder, error)) {
                case FolderClaim::Claimed:
                    claim.outcome = JournalClaim::Outcome::Claimed;
                    return claim;
                case FolderClaim::Failed:
                    claim.lock.reset();
                    claim.outcome = JournalClaim::Outcome::Failed;
                    claim.message = failure("the journal folder " + describe(heldFolder), error);
                    return claim;
                case FolderClaim::Held:
                    claim.lock.reset();
                    // A copy of this container holding it is ending: it was offered above.
                    if (offerToHolder(holder, holder.root + ", which shares the journal folder " +
                                                  describe(heldFolder) + " with " + root)) {
                        return claim;
                    }
                    break;
            }
        } else if (error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK)) {
            holder = holderOf(journalLockPath(*container));
            if (offerToHolder(holder, holder.root + ", the same folder as " + root)) {
                return claim;
            }
        } else {
            break;
        }
        if (pf::Clock::uptime() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kOfferInterval);
    }
    if (!heldFolder.empty()) {
        claim.outcome = JournalClaim::Outcome::InUse;
        claim.message = inUse("vorlin: the journal folder " + describe(heldFolder) + " of " + root,
                              journalFolderLockPath(heldFolder), holder, holder.root);
    } else if (error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK)) {
        claim.outcome = JournalClaim::Outcome::InUse;
        claim.message = inUse("vorlin: the journal in " + root, journalLockPath(*container), holder,
                              holder.root == root ? std::string() : holder.root);
    } else {
        claim.outcome = JournalClaim::Outcome::Failed;
        claim.message = failure("the journal in " + root, error);
    }
    return claim;
}

}  // namespace vlmain

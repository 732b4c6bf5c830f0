// The journal folders and packages a start claims: each made once and kept from others, each
// locked once however many ways lead to it, with who holds one another copy has, and what the
// start is told of one it cannot lock.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/main/JournalClaim.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileLock.h"

namespace vlmain {

enum class FolderClaim { Claimed, Held, Failed };

// Who holds a lock another process holds, as far as its note and the system tell.
struct Holder {
    std::string root;                // the container its holder noted; "" when none can be trusted
    std::optional<uid_t> otherUser;  // the user whose lock it is, when not this user
    // The process holding it, when the system tells.
    std::optional<pf::FileLock::Holder> process;

    // No note names a copy of Vorlin and the process that took the lock cannot be named (it
    // ended, and one it started keeps the lock): nothing will take a hand-over.
    bool unnamed() const { return root.empty() && !otherUser && process && !process->running; }
    // No note names a copy of Vorlin and the process holding it is another program.
    bool foreign() const {
        return root.empty() && !otherUser && process && process->running &&
               !process->command.starts_with("vorlin");
    }
};

// What holds a claim back: the journal folder or package another copy holds, its lock file
// when it has one, and who holds it.
struct Held {
    std::string what;      // for the user: "the journal folder ..." or "the journal ..."
    std::string lockPath;  // "" for a package, which is locked itself
    std::string locked;    // the file or folder the lock is on
    Holder holder;
};

// Each journal folder made and kept from others once per claim, however many times the claim
// is tried while another copy holds a lock: its outcome (and what that logs) does not change.
class FolderPreparation {
  public:
    bool ready(const std::string& folder, pf::Error& error);
    // True the first time `path` is left out of this claim: it is logged once.
    bool firstLeftOut(const std::string& path) { return leftOut_.insert(path).second; }

  private:
    std::map<std::string, std::optional<pf::Error>> outcomes_;
    std::set<std::string> leftOut_;
};

// A name as a terminal may show it: a folder's name may hold escape sequences.
std::string shown(const std::string& text);
// The error's own words, the path it names when they do not, and the system's reason.
std::string reasonOf(const pf::Error& error);
// The holder a lock file of another process's names.
Holder holderOf(const std::string& lockPath);
// Notes this copy's container root in a lock it took, for a later start that reaches the lock
// another way (another container, a bind mount) to hand over to this copy.
void noteHolder(pf::FileLock& lock, const std::string& root);

// Takes the lock of every journal folder of `container` and of every journal package in one,
// into `claim`, each noting the container's root for a later start that reaches it another
// way. On one another copy holds: Held, with what it is and its holder; Failed with `held.what`
// and `error`. With iCloud off, the iCloud stand-in's folder holds no journal this copy opens:
// one that cannot be made or locked is logged and left out.
FolderClaim claimFolders(const pf::Container& container, bool iCloud, JournalClaim& claim,
                         FolderPreparation& preparation, Held& held, pf::Error& error);

// Takes, into `claim`, the lock of a journal package the copy open on `root` made or opened
// after its claim (a first start's, a move's), as the claim does for those there at the start:
// a start that reaches it another way (a link, a bind mount) then meets this copy. Claimed when
// it is locked already; Held with `held` when another copy holds it; Failed with `error`.
FolderClaim claimLaterPackage(const std::string& root, const std::string& package,
                              JournalClaim& claim, Held& held, pf::Error& error);

}  // namespace vlmain

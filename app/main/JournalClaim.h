// One copy per journal. The copy that opens a container holds a lock on a file inside it, and
// one in each folder a journal of the container lives in, each noting the container's root,
// and a lock on each journal package in those folders and on each one it makes or opens later,
// for the process's life; a later start hands its URL (or, without one, a request to raise the
// window) to that copy over its instance channel, also when it comes through another container
// that reaches one of those folders or packages (a link copied with the container, a linked or
// bind-mounted package), and when nobody answers it must not open the journal either.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/PackageLock.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileLock.h"

namespace vlmain {

struct JournalClaim {
    enum class Outcome {
        Claimed,      // this process holds the journal: go on
        HandedOver,   // the running copy took the command line: end with status 0
        Unconfirmed,  // sent to the running copy, which is busy and acts on it later: end, not zero
        InUse,        // another process holds the journal and did not take it: end, not zero
        Failed,       // the lock could not be taken at all: end, not zero
    };
    Outcome outcome = Outcome::Failed;
    // Held for the process's life once claimed: the container's, its journal folders' and its
    // journal packages' (let go of in the reverse order).
    std::unique_ptr<pf::FileLock> lock;
    std::vector<std::unique_ptr<pf::FileLock>> folderLocks;
    std::vector<std::unique_ptr<PackageLock>> packageLocks;
    // For the user: standard output after a hand-over, standard error otherwise.
    std::string message;
};

// The lock file inside `container`.
std::string journalLockPath(const pf::Container& container);
// The folders a journal of `container` lives in (the documents folder and the iCloud stand-in's
// documents folder), and the lock file in one: hidden, outside any package and any sync.
std::vector<std::string> journalFolders(const pf::Container& container);
std::string journalFolderLockPath(const std::string& folder);

// Claims the current container (installed and made before), its journal folders and the
// journal packages in them, wherever those really live. With `handOver`, a copy listening on its
// channel gets `url` first, and a copy that holds one of those locks through another path (a
// container sharing a folder, or this one through a bind mount) gets it next; `url` is nullopt
// when the command line has none. While another process holds a lock, the offer is made again
// for the hand-over wait: that copy may still be opening its journal (it listens after) or be
// ending (it stopped listening before). With `iCloud` off, the iCloud stand-in's folder is
// locked when it can be, and left out when it cannot.
JournalClaim claimJournal(const std::optional<std::string>& url, bool handOver, bool iCloud);

// Holds, for the rest of the claim's life, a journal package the copy made or opened after its
// claim (its first journal, a move's new place), so that a later start reaching it another way
// meets this copy. False, with what the person is told, when another copy holds it; one that
// cannot be locked at all is logged and used unguarded, as one found so at the start.
bool holdLaterPackage(JournalClaim& claim, const std::string& package, pf::Error* error);

}  // namespace vlmain

// One copy per journal. The copy that opens a container holds a lock on a file inside it for
// the process's life; a later start hands its URL (or, without one, a request to raise the
// window) to that copy over the container's instance channel, and when nobody answers it must
// not open the journal either.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Container.h"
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
    // Held for the process's life once claimed.
    std::unique_ptr<pf::FileLock> lock;
    // For the user: standard output after a hand-over, standard error otherwise.
    std::string message;
};

// The lock file inside `container`.
std::string journalLockPath(const pf::Container& container);

// Claims the current container (installed and made before). With `handOver`, a copy listening
// on its channel gets `url` first; `url` is nullopt when the command line has none. While
// another process holds the lock, the offer is made again for the hand-over wait: that copy may
// still be opening its journal (it listens after) or be ending (it stopped listening before).
JournalClaim claimJournal(const std::optional<std::string>& url, bool handOver);

}  // namespace vlmain

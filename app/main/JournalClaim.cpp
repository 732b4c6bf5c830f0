#include "app/main/JournalClaim.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "app/main/ClaimFolders.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"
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

// A lock file with a second name: its folder was most likely copied with hard links, and
// the copy shares every file of the journal with the original.
constexpr const char* kHardLinkAdvice =
    ". This folder shares its files with another through hard links (a copy made with cp -al, "
    "say), so two copies of Vorlin would write one journal: remove the linked copy, or make it a "
    "real copy (cp -a), then start again.";

std::string failure(const std::string& what, const pf::Error& error) {
    return "vorlin: " + what + " cannot be locked for this copy: " + reasonOf(error) +
           (error.is(pf::kPOSIXErrorDomain, EMLINK) ? kHardLinkAdvice : "");
}

// How offers to the copy that holds a lock went over the whole wait.
enum class Reach {
    NotOffered,  // none was made (no hand-over)
    NotReached,  // nobody listened where this start looks
    Unanswered,  // a copy was reached but did not take it
};

// Who holds a lock, as far as its note and the system tell: another copy of Vorlin (open on
// `openOn`, when that is worth naming), or the program the system names.
std::string holderText(const Holder& holder, const std::string& openOn) {
    const pf::FileLock::Holder* process =
        holder.process && holder.process->running ? &*holder.process : nullptr;
    if (holder.foreign()) {
        return "process " + std::to_string(process->pid) + " (" + shown(process->command) +
               "), which is not a copy of Vorlin";
    }
    std::string known = openOn.empty() ? std::string() : "open on " + shown(openOn);
    if (process) {
        known +=
            (known.empty() ? "" : ", ") + std::string("process ") + std::to_string(process->pid);
    }
    return "another copy of Vorlin" + (known.empty() ? std::string() : " (" + known + ")");
}

// What a start that found `held` held is told: the lock file when it is another user's, a
// holder nobody can name at once, else who holds it and how the offers to it went.
std::string inUse(const std::string& what, const Held& held, const std::string& openOn,
                  Reach reach) {
    const Holder& holder = held.holder;
    if (holder.otherUser) {
        const std::string uid = std::to_string(*holder.otherUser);
        if (held.lockPath.empty()) {
            return what + " is in use by another user's copy of Vorlin (uid " + uid + ").";
        }
        return what + " is in use: its lock file " + shown(held.lockPath) +
               " belongs to another user (uid " + uid + "), whose copy of Vorlin holds it.";
    }
    if (holder.unnamed()) {
        const pid_t pid = holder.process->pid;
        return what +
               " is locked by a process that cannot be named and left no note of a copy of "
               "Vorlin (" +
               (pid > 0 ? "process " + std::to_string(pid) +
                              ", which took the lock, has ended; a process it started keeps it"
                        : std::string("the system does not name it here")) +
               "). End the process that keeps it open (fuser -v " + shown(held.locked) +
               " lists it), then start again.";
    }
    const std::string subject = what + " is in use by " + holderText(holder, openOn);
    if (holder.foreign()) {
        return subject + "; end it, then start again.";
    }
    switch (reach) {
        case Reach::NotReached:
            // Where a copy listens depends on its session: it may be healthy, out of reach.
            return subject +
                   ", which could not be reached from this start: it may still be opening its "
                   "journal, or run in another session or environment (another "
                   "XDG_RUNTIME_DIR). Use that copy, or close it, then start again.";
        case Reach::Unanswered:
            return subject + ", which did not answer; close or end that copy, then start again.";
        case Reach::NotOffered:
            break;
    }
    return subject + "; close that copy, then start again.";
}

}  // namespace

bool holdLaterPackage(JournalClaim& claim, const std::string& package, pf::Error* error) {
    const std::string& root = pf::Container::current()->rootPath();
    Held held;
    pf::Error failure;
    switch (claimLaterPackage(root, package, claim, held, failure)) {
        case FolderClaim::Claimed:
            return true;
        case FolderClaim::Failed:
            // Not ours to lock (unreadable, or a file system without locks): it is used
            // unguarded, as one found so at the start. One missing or no folder is no journal:
            // opening it fails and says so.
            if (!failure.is(pf::kPOSIXErrorDomain, ENOENT) &&
                !failure.is(pf::kPOSIXErrorDomain, ENOTDIR)) {
                pf::log("Journal: the journal %s cannot be locked: %s", shown(package).c_str(),
                        reasonOf(failure).c_str());
            }
            return true;
        case FolderClaim::Held:
            break;
    }
    // This copy is open already: nothing is handed over, and the journal is left alone.
    const Holder& holder = held.holder;
    const std::string what = "The journal " + shown(package);
    pf::Error inUseError(pf::kCocoaErrorDomain, pf::kFileWriteUnknownError, "");
    if (holder.otherUser || holder.unnamed()) {
        inUseError.localizedDescription = inUse(what, held, "", Reach::NotOffered);
    } else {
        inUseError.localizedDescription =
            what + " is in use by " + holderText(holder, holder.root) + ".";
        inUseError.failureReason =
            holder.foreign() ? "End it, then try again." : "Close that copy, then try again.";
    }
    return pf::setError(error, inUseError);
}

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
    // Whether any offer reached a copy: one never reached may be healthy in another session.
    bool reached = false;
    // A copy that holds a lock of ours through another path (another container sharing a
    // folder, or this one reached through a bind mount) listens under the root it noted.
    auto offerToHolder = [&](const Holder& holder, const std::string& openOn) {
        if (!handOver || holder.root.empty() || holder.root == root) {
            return false;
        }
        const Offer offer = pf::ui::Application::offerToInstanceOf(holder.root, arguments);
        reached = reached || offer != Offer::NotReached;
        return handedOver(offer, openOn);
    };
    const double deadline = pf::Clock::uptime() + pf::ui::InstanceChannel::handOverWaitLimit();
    pf::Error error;
    FolderPreparation preparation;
    Held held;
    for (;;) {
        const Offer offer = handOver
                                ? pf::ui::Application::shared().offerToRunningInstance(arguments)
                                : Offer::NotReached;
        if (handedOver(offer, shown(root))) {
            return claim;
        }
        reached = reached || offer != Offer::NotReached;
        error = pf::Error();
        held = Held();
        claim.lock = pf::FileLock::tryLock(journalLockPath(*container), &error);
        if (claim.lock) {
            noteHolder(*claim.lock, root);
            // The container is ours; its journal folders and packages may be another
            // container's too (a link, a copy of one, a bind mount): the journal is open in one
            // copy only, whichever way in.
            switch (claimFolders(*container, iCloud, claim, preparation, held, error)) {
                case FolderClaim::Claimed:
                    claim.outcome = JournalClaim::Outcome::Claimed;
                    return claim;
                case FolderClaim::Failed:
                    claim.lock.reset();
                    claim.outcome = JournalClaim::Outcome::Failed;
                    claim.message = failure(held.what, error);
                    return claim;
                case FolderClaim::Held:
                    claim.lock.reset();
                    // A copy of this container holding it is ending: it was offered above.
                    if (offerToHolder(held.holder, shown(held.holder.root) + ", which shares " +
                                                       held.what + " with " + shown(root))) {
                        return claim;
                    }
                    break;
            }
        } else if (error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK)) {
            held.holder = holderOf(journalLockPath(*container));
            if (offerToHolder(held.holder,
                              shown(held.holder.root) + ", the same folder as " + shown(root))) {
                return claim;
            }
        } else {
            break;
        }
        // Another user's copy never takes a hand-over, nor does a holder nobody can name:
        // waiting for one tells nothing more.
        if (held.holder.otherUser || held.holder.unnamed() || pf::Clock::uptime() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kOfferInterval);
    }
    const Reach reach = !handOver ? Reach::NotOffered
                        : reached ? Reach::Unanswered
                                  : Reach::NotReached;
    if (!held.what.empty()) {
        claim.outcome = JournalClaim::Outcome::InUse;
        claim.message =
            inUse("vorlin: " + held.what + " of " + shown(root), held, held.holder.root, reach);
    } else if (error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK)) {
        claim.outcome = JournalClaim::Outcome::InUse;
        held.lockPath = journalLockPath(*container);
        held.locked = held.lockPath;
        claim.message = inUse("vorlin: the journal in " + shown(root), held,
                              held.holder.root == root ? std::string() : held.holder.root, reach);
    } else {
        claim.outcome = JournalClaim::Outcome::Failed;
        claim.message = failure("the journal in " + shown(root), error);
    }
    return claim;
}

}  // namespace vlmain

#include "app/main/JournalClaim.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "app/main/ClaimFolders.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UbiquityContainer.h"
#include "platform/ui/Application.h"
#include "platform/ui/InstanceChannel.h"

namespace vlmain {

namespace {

// Between offers to a copy that holds the lock but does not listen yet (it listens once its
// journal is open) or has stopped listening and is about to end.
constexpr auto kOfferInterval = std::chrono::milliseconds(100);

using Offer = pf::ui::InstanceChannel::Offer;

std::string failure(const std::string& what, const pf::Error& error) {
    return "vorlin: " + what + " cannot be locked for this copy: " + reasonOf(error);
}

// What a start that found `held` held is told: the lock file when it is another user's,
// else the copy that holds it (`openOn`, when it is worth naming).
std::string inUse(const std::string& what, const std::string& lockPath, const Holder& holder,
                  const std::string& openOn) {
    if (holder.otherUser) {
        const std::string uid = std::to_string(*holder.otherUser);
        if (lockPath.empty()) {
            return what + " is in use by another user's copy of Vorlin (uid " + uid + ").";
        }
        return what + " is in use: its lock file " + shown(lockPath) +
               " belongs to another user (uid " + uid + "), whose copy of Vorlin holds it.";
    }
    return what + " is in use by another copy of Vorlin" +
           (openOn.empty() ? std::string() : " (open on " + shown(openOn) + ")") +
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
    FolderPreparation preparation;
    Held held;
    for (;;) {
        const Offer offer = handOver
                                ? pf::ui::Application::shared().offerToRunningInstance(arguments)
                                : Offer::NotReached;
        if (handedOver(offer, shown(root))) {
            return claim;
        }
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
        // Another user's copy never takes a hand-over: waiting for one tells nothing more.
        if (held.holder.otherUser || pf::Clock::uptime() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kOfferInterval);
    }
    if (!held.what.empty()) {
        claim.outcome = JournalClaim::Outcome::InUse;
        claim.message = inUse("vorlin: " + held.what + " of " + shown(root), held.lockPath,
                              held.holder, held.holder.root);
    } else if (error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK)) {
        claim.outcome = JournalClaim::Outcome::InUse;
        claim.message =
            inUse("vorlin: the journal in " + shown(root), journalLockPath(*container), held.holder,
                  held.holder.root == root ? std::string() : held.holder.root);
    } else {
        claim.outcome = JournalClaim::Outcome::Failed;
        claim.message = failure("the journal in " + shown(root), error);
    }
    return claim;
}

}  // namespace vlmain

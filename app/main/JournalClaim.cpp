#include "app/main/JournalClaim.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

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

// A journal folder as this container names it, and where it really is when that differs.
std::string describe(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, ec);
    return ec || resolved == folder ? folder : folder + " (" + resolved.string() + ")";
}

// Takes the lock of every journal folder of `container`, each noting the container's root for a
// later start that reaches the folder through another container. On a folder another copy
// holds: Held, with that folder and the root its holder noted ("" while not yet written).
FolderClaim claimFolders(const pf::Container& container,
                         std::vector<std::unique_ptr<pf::FileLock>>& locks, std::string& heldFolder,
                         std::string& holder, pf::Error& error) {
    locks.clear();
    for (const std::string& folder : journalFolders(container)) {
        error = pf::Error();
        if (!pf::FileManager::createDirectory(folder, true, &error) ||
            !pf::FileManager::removeAccessOfOthers(folder, &error)) {
            heldFolder = folder;
            locks.clear();
            return FolderClaim::Failed;
        }
        std::unique_ptr<pf::FileLock> lock =
            pf::FileLock::tryLock(journalFolderLockPath(folder), &error);
        if (!lock) {
            heldFolder = folder;
            locks.clear();
            if (!error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK)) {
                return FolderClaim::Failed;
            }
            std::string note = pf::FileLock::readNote(journalFolderLockPath(folder)).value_or("");
            holder = note.substr(0, note.find('\n'));
            return FolderClaim::Held;
        }
        pf::Error noteError;
        if (!lock->writeNote(container.rootPath() + "\n", &noteError)) {
            // Still held: a later start through another container is refused, not handed over.
            pf::log("Start: %s", noteError.debugDescription().c_str());
        }
        locks.push_back(std::move(lock));
    }
    return FolderClaim::Claimed;
}

std::string failure(const std::string& what, const pf::Error& error) {
    return "vorlin: " + what + " cannot be locked for this copy: " + error.localizedDescription +
           " (" + std::strerror(int(error.code)) + ")";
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

JournalClaim claimJournal(const std::optional<std::string>& url, bool handOver) {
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
    const double deadline = pf::Clock::uptime() + pf::ui::InstanceChannel::handOverWaitLimit();
    pf::Error error;
    std::string heldFolder, holder;
    for (;;) {
        const Offer offer = handOver
                                ? pf::ui::Application::shared().offerToRunningInstance(arguments)
                                : Offer::NotReached;
        if (handedOver(offer, root)) {
            return claim;
        }
        error = pf::Error();
        heldFolder.clear();
        holder.clear();
        claim.lock = pf::FileLock::tryLock(journalLockPath(*container), &error);
        if (claim.lock) {
            // The container is ours; its journal folders may be another container's too (a
            // link, a copy of one): the journal is open in one copy only, whichever way in.
            switch (claimFolders(*container, claim.folderLocks, heldFolder, holder, error)) {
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
                    if (handOver && !holder.empty() && holder != root) {
                        const Offer shared =
                            pf::ui::Application::offerToInstanceOf(holder, arguments);
                        if (handedOver(shared, holder + ", which shares the journal folder " +
                                                   describe(heldFolder) + " with " + root)) {
                            return claim;
                        }
                    }
                    break;
            }
        } else if (!error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK)) {
            break;
        }
        if (pf::Clock::uptime() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kOfferInterval);
    }
    if (!heldFolder.empty()) {
        claim.outcome = JournalClaim::Outcome::InUse;
        claim.message = "vorlin: the journal folder " + describe(heldFolder) + " of " + root +
                        " is in use by another copy of Vorlin" +
                        (holder.empty() ? std::string() : " (open on " + holder + ")") +
                        ", which did not answer; close or end that copy, then start again.";
    } else if (error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK)) {
        claim.outcome = JournalClaim::Outcome::InUse;
        claim.message = "vorlin: the journal in " + root +
                        " is in use by another copy of Vorlin, which did not answer; close or "
                        "end that copy, then start again.";
    } else {
        claim.outcome = JournalClaim::Outcome::Failed;
        claim.message = failure("the journal in " + root, error);
    }
    return claim;
}

}  // namespace vlmain

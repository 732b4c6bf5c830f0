#include "app/main/JournalClaim.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/InstanceChannel.h"

namespace vlmain {

namespace {

// Between offers to a copy that holds the lock but does not listen yet (it listens once its
// journal is open) or has stopped listening and is about to end.
constexpr auto kOfferInterval = std::chrono::milliseconds(100);

}  // namespace

std::string journalLockPath(const pf::Container& container) {
    return container.rootPath() + "/.vorlin.lock";
}

JournalClaim claimJournal(const std::optional<std::string>& url, bool handOver) {
    JournalClaim claim;
    std::shared_ptr<pf::Container> container = pf::Container::current();
    const std::string& root = container->rootPath();
    std::vector<std::string> arguments = {"vorlin"};
    if (url) {
        arguments.push_back(*url);
    }
    const double deadline = pf::Clock::uptime() + pf::ui::InstanceChannel::handOverWaitLimit();
    pf::Error error;
    for (;;) {
        using Offer = pf::ui::InstanceChannel::Offer;
        const Offer offer = handOver
                                ? pf::ui::Application::shared().offerToRunningInstance(arguments)
                                : Offer::NotReached;
        if (offer == Offer::Taken) {
            claim.outcome = JournalClaim::Outcome::HandedOver;
            if (!url) {
                claim.message = "Vorlin is already open on " + root + ": raised its window.";
            }
            return claim;
        }
        if (offer == Offer::Unconfirmed) {
            // It has the command line and acts on it once free: offering it again, or a person
            // starting again, would act twice.
            claim.outcome = JournalClaim::Outcome::Unconfirmed;
            claim.message = "vorlin: Vorlin is open on " + root + " but busy: " +
                            (url ? std::string("it has been given the link and will act on it")
                                 : std::string("it will raise its window")) +
                            " once it is free. Do not start it again.";
            return claim;
        }
        error = pf::Error();
        claim.lock = pf::FileLock::tryLock(journalLockPath(*container), &error);
        if (claim.lock || !error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK) ||
            pf::Clock::uptime() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kOfferInterval);
    }
    if (claim.lock) {
        claim.outcome = JournalClaim::Outcome::Claimed;
    } else if (error.is(pf::kPOSIXErrorDomain, EWOULDBLOCK)) {
        claim.outcome = JournalClaim::Outcome::InUse;
        claim.message = "vorlin: the journal in " + root +
                        " is in use by another copy of Vorlin, which did not answer; close or "
                        "end that copy, then start again.";
    } else {
        claim.outcome = JournalClaim::Outcome::Failed;
        claim.message = "vorlin: the journal in " + root +
                        " cannot be locked for this copy: " + error.localizedDescription + " (" +
                        std::strerror(int(error.code)) + ")";
    }
    return claim;
}

}  // namespace vlmain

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
        if (handOver && pf::ui::Application::shared().handOverToRunningInstance(arguments)) {
            claim.outcome = JournalClaim::Outcome::HandedOver;
            if (!url) {
                claim.message = "Vorlin is already open on " + root + ": raised its window.";
            }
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

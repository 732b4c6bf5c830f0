// Reachability: the status rules, their log line and the change notice.
#include "capture/Reachability.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Writes one letter for each set flag and a dash for each clear one, in fixed positions, then the
// rule's name. A host reachable over a transient cellular link logs "WR t------", a plain
// reachable one "-R -------".
void logFlags(pf::ReachabilityFlags flags, const char* rule) {
    auto mark = [flags](pf::ReachabilityFlags flag, char letter) {
        return (flags & flag) != 0 ? letter : '-';
    };
    pf::log("Reachability Flag Status: %c%c %c%c%c%c%c%c%c %s",
            mark(pf::kReachabilityFlagsIsWWAN, 'W'), mark(pf::kReachabilityFlagsReachable, 'R'),
            mark(pf::kReachabilityFlagsTransientConnection, 't'),
            mark(pf::kReachabilityFlagsConnectionRequired, 'c'),
            mark(pf::kReachabilityFlagsConnectionOnTraffic, 'C'),
            mark(pf::kReachabilityFlagsInterventionRequired, 'i'),
            mark(pf::kReachabilityFlagsConnectionOnDemand, 'D'),
            mark(pf::kReachabilityFlagsIsLocalAddress, 'l'),
            mark(pf::kReachabilityFlagsIsDirect, 'd'), rule);
}

}  // namespace

// The public factories all end here, so a missing platform object turns into nullptr in one place.
// Plain new is used because the constructor is private and std::make_shared could not call it.
std::shared_ptr<Reachability> Reachability::make(std::shared_ptr<pf::NetworkReachability> reference,
                                                 bool localWiFi) {
    if (!reference) {
        return nullptr;
    }
    return std::shared_ptr<Reachability>(new Reachability(std::move(reference), localWiFi));
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(std::string_view hostName) {
    return make(pf::NetworkReachability::withName(hostName), false);
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr* address) {
    return make(pf::NetworkReachability::withAddress(address), false);
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return make(pf::NetworkReachability::withAddress(*pf::IPAddress::parse("0.0.0.0")), false);
}

// The true flag makes currentReachabilityStatus judge by localWiFiStatusForFlags instead of the
// general rule.
std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    return make(pf::NetworkReachability::withAddress(*pf::IPAddress::parse("169.254.0.0")), true);
}

Reachability::~Reachability() {
    stopNotifier();
}

// The callback is stored in reference_, which this object owns, so a strong capture would be a
// cycle and the destructor would never run. The weak pointer avoids that, and locking it keeps the
// object alive while the notice is posted.
bool Reachability::startNotifier() {
    std::weak_ptr<Reachability> weak = weak_from_this();
    bool registered = reference_->setCallback([weak](pf::NetworkReachability&, auto) {
        if (auto self = weak.lock()) {
            pf::Notification notice;
            notice.name = kReachabilityChangedNotification;
            notice.sender = self.get();
            notice.payload = self;
            pf::NotificationCenter::defaultCenter().post(std::move(notice));
        }
    });
    // The loop is remembered because stopNotifier may run on another thread and must unschedule
    // from this same loop. It is stored only after scheduling succeeds, so stopping after a failed
    // start does nothing.
    std::shared_ptr<pf::RunLoop> loop = pf::RunLoop::current();
    if (!registered || !reference_->scheduleWithRunLoop(loop)) {
        return false;
    }
    loop_ = std::move(loop);
    return true;
}

// Without a successful start, or when called again, loop_ is empty and nothing happens.
void Reachability::stopNotifier() {
    if (loop_) {
        reference_->unscheduleFromRunLoop(loop_);
        loop_.reset();
    }
}

// The order of the tests matters: cellular is settled before the connection-required flag is
// looked at, so a cellular route counts as reachable even while its connection is not yet up.
NetworkStatus Reachability::networkStatusForFlags(pf::ReachabilityFlags flags) {
    logFlags(flags, "networkStatusForFlags");
    if ((flags & pf::kReachabilityFlagsReachable) == 0) {
        return NotReachable;
    }
    if ((flags & pf::kReachabilityFlagsIsWWAN) != 0) {
        return ReachableViaWWAN;
    }
    if ((flags & pf::kReachabilityFlagsConnectionRequired) == 0) {
        return ReachableViaWiFi;
    }
    // A connection that still has to be made counts as Wi-Fi if it comes up by itself. Reachable,
    // required and on demand gives ReachableViaWiFi; add intervention required and it gives
    // NotReachable.
    bool automatic = (flags & (pf::kReachabilityFlagsConnectionOnDemand |
                               pf::kReachabilityFlagsConnectionOnTraffic)) != 0;
    if (automatic && (flags & pf::kReachabilityFlagsInterventionRequired) == 0) {
        return ReachableViaWiFi;
    }
    return NotReachable;
}

// Both flags must be set: a reachable address that is not directly on the local network gives
// NotReachable.
NetworkStatus Reachability::localWiFiStatusForFlags(pf::ReachabilityFlags flags) {
    logFlags(flags, "localWiFiStatusForFlags");
    constexpr pf::ReachabilityFlags both =
        pf::kReachabilityFlagsReachable | pf::kReachabilityFlagsIsDirect;
    return (flags & both) == both ? ReachableViaWiFi : NotReachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    pf::ReachabilityFlags flags = 0;
    if (!reference_->getFlags(&flags)) {
        return NotReachable;
    }
    return localWiFi_ ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

// False also when the flags cannot be read, so false alone does not mean that the network is
// reachable.
bool Reachability::connectionRequired() const {
    pf::ReachabilityFlags flags = 0;
    return reference_->getFlags(&flags) && (flags & pf::kReachabilityFlagsConnectionRequired) != 0;
}

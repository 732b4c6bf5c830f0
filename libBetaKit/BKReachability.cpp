// Reachability through the kit's table of operations, and the status rules.
#include "libBetaKit/BKReachability.h"

#include <netinet/in.h>

#include <mutex>

#include "libBetaKit/BKRaise.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// The function-local static is built on first use, so code running at load time does not depend on
// the order in which source files are initialised. Its entries are null until loadReachability
// runs.
BKReachabilityFunctions& table() {
    static BKReachabilityFunctions functions;
    return functions;
}

// Takes the address as a host-order number, since sin_addr wants network order: 0xA9FE0000 becomes
// the bytes 169, 254, 0, 0.
std::shared_ptr<BKReachability> forIPv4(uint32_t hostOrderAddress) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(hostOrderAddress);
    return BKReachability::tfReachabilityWithAddress(reinterpret_cast<const sockaddr*>(&address));
}

}  // namespace

// Lambdas without captures convert to the plain function pointers the table holds. Before this
// runs, the factories answer nullptr, startTFNotifier answers false and the status reads as not
// reachable.
void BKReachability::loadReachability() {
    BKReachabilityFunctions& functions = table();
    functions.createWithAddress = [](const sockaddr* address) {
        return pf::NetworkReachability::withAddress(address);
    };
    functions.setCallback = [](pf::NetworkReachability& target,
                               pf::NetworkReachability::Callback callback) {
        return target.setCallback(std::move(callback));
    };
    functions.scheduleWithRunLoop = [](pf::NetworkReachability& target,
                                       const std::shared_ptr<pf::RunLoop>& loop) {
        return target.scheduleWithRunLoop(loop);
    };
    functions.unscheduleFromRunLoop = [](pf::NetworkReachability& target,
                                         const std::shared_ptr<pf::RunLoop>& loop) {
        return target.unscheduleFromRunLoop(loop);
    };
    functions.createWithName = [](const char* name) {
        return pf::NetworkReachability::withName(name);
    };
    functions.getFlags = [](const pf::NetworkReachability& target, pf::ReachabilityFlags* flags) {
        return target.getFlags(flags);
    };
}

const BKReachabilityFunctions& BKReachability::functions() {
    return table();
}

std::shared_ptr<BKReachability> BKReachability::tfReachabilityWithHostName(
    const std::string& hostName) {
    auto create = table().createWithName;
    std::shared_ptr<pf::NetworkReachability> reference =
        create ? create(hostName.c_str()) : nullptr;
    // The constructor is private, which std::make_shared cannot reach, hence the direct `new`.
    return reference ? std::shared_ptr<BKReachability>(new BKReachability(reference)) : nullptr;
}

std::shared_ptr<BKReachability> BKReachability::tfReachabilityWithAddress(const sockaddr* address) {
    auto create = table().createWithAddress;
    std::shared_ptr<pf::NetworkReachability> reference = create ? create(address) : nullptr;
    return reference ? std::shared_ptr<BKReachability>(new BKReachability(reference)) : nullptr;
}

std::shared_ptr<BKReachability> BKReachability::tfReachabilityForInternetConnection() {
    return forIPv4(0);
}

std::shared_ptr<BKReachability> BKReachability::tfReachabilityForLocalWiFi() {
    std::shared_ptr<BKReachability> reachability = forIPv4(0xA9FE0000);  // 169.254.0.0
    if (reachability) {
        // From here on currentTFReachabilityStatus judges this object by localWiFiStatusForFlags
        // instead of the general rules.
        reachability->localWiFiRef_ = true;
    }
    return reachability;
}

BKReachability::~BKReachability() {
    // The callback holds a bare pointer to this object, so it must be off the run loop before the
    // members go. The last reference should therefore be dropped on the thread that started the
    // notifier.
    stopTFNotifier();
    tag_ = 0;
}

bool BKReachability::startTFNotifier() {
    const BKReachabilityFunctions& functions = table();
    if (!reachabilityRef_ || !functions.setCallback || !functions.scheduleWithRunLoop) {
        return false;
    }
    // A bare pointer, because an owning one would form a cycle: this object owns the reachability
    // object that keeps the callback.
    void* info = this;
    bool registered = functions.setCallback(
        *reachabilityRef_, [info](pf::NetworkReachability& target, pf::ReachabilityFlags flags) {
            ReachabilityCallback(target, flags, info);
        });
    if (!registered) {
        return false;
    }
    std::shared_ptr<pf::RunLoop> loop = pf::RunLoop::current();
    if (!functions.scheduleWithRunLoop(*reachabilityRef_, loop)) {
        return false;
    }
    // Recorded only once scheduling has succeeded, so stopTFNotifier undoes just what was really
    // scheduled.
    scheduledOn_ = loop;
    return true;
}

// A second call, or one without a start, does nothing because scheduledOn_ is empty. The callback
// itself stays set; only the scheduling is undone.
void BKReachability::stopTFNotifier() {
    if (reachabilityRef_ && scheduledOn_ && table().unscheduleFromRunLoop) {
        table().unscheduleFromRunLoop(*reachabilityRef_, scheduledOn_);
    }
    scheduledOn_.reset();
}

bool BKReachability::tfConnectionRequired() const {
    if (!reachabilityRef_) {
        BKRaise(kBKInternalInconsistencyException,
                "connectionRequired called with NULL reachabilityRef");
    }
    pf::ReachabilityFlags flags = 0;
    // False therefore has two meanings: no connection is required, or the flags could not be read.
    if (!table().getFlags || !table().getFlags(*reachabilityRef_, &flags)) {
        return false;
    }
    return (flags & pf::kReachabilityFlagsConnectionRequired) != 0;
}

int BKReachability::currentTFReachabilityStatus() const {
    if (!reachabilityRef_) {
        BKRaise(kBKInternalInconsistencyException,
                "currentNetworkStatus called with NULL reachabilityRef");
    }
    pf::ReachabilityFlags flags = 0;
    // Flags that cannot be read count as no network, while a missing reference stops the process.
    if (!table().getFlags || !table().getFlags(*reachabilityRef_, &flags)) {
        return kNotReachable;
    }
    return localWiFiRef_ ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

int BKReachability::localWiFiStatusForFlags(pf::ReachabilityFlags flags) {
    const pf::ReachabilityFlags wanted =
        pf::kReachabilityFlagsReachable | pf::kReachabilityFlagsIsDirect;
    // Both bits are needed: reachable without direct means the address is reached through a
    // gateway, not on the local link.
    return (flags & wanted) == wanted ? kReachableViaWiFi : kNotReachable;
}

int BKReachability::networkStatusForFlags(pf::ReachabilityFlags flags) {
    if ((flags & pf::kReachabilityFlagsReachable) == 0) {
        return kNotReachable;
    }
    // Tested before the connection-required flag, so a cellular link that must still be brought up
    // already reads as WWAN.
    if ((flags & pf::kReachabilityFlagsIsWWAN) != 0) {
        return kReachableViaWWAN;
    }
    if ((flags & pf::kReachabilityFlagsConnectionRequired) == 0) {
        return kReachableViaWiFi;
    }
    // The link is down but may come up by itself when traffic starts. Connection required with
    // on-demand reads as Wi-Fi; add intervention required and it is not reachable, because the
    // user would have to act.
    bool onDemandOrTraffic = (flags & (pf::kReachabilityFlagsConnectionOnDemand |
                                       pf::kReachabilityFlagsConnectionOnTraffic)) != 0;
    if (onDemandOrTraffic && (flags & pf::kReachabilityFlagsInterventionRequired) == 0) {
        return kReachableViaWiFi;
    }
    return kNotReachable;
}

// The flags passed in are not forwarded. An observer asks the sender for its status, which reads
// them afresh.
void BKReachability::ReachabilityCallback(pf::NetworkReachability&, pf::ReachabilityFlags,
                                          void* info) {
    if (!info) {
        BKRaise(kBKInternalInconsistencyException, "info was NULL in ReachabilityCallback");
    }
    auto* reachability = static_cast<BKReachability*>(info);
    // A void pointer carries no type, so the tag is compared before the object is posted as
    // sender.
    if (reachability->tag_ != kTag) {
        BKRaise(kBKInternalInconsistencyException, "info was wrong class in ReachabilityCallback");
    }
    pf::NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification,
                                                 reachability);
}

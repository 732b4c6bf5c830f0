// BKReachability: whether the network can be reached and by which kind of link, read from
// the platform's reachability objects through a process-wide table of six operations that
// is filled at load time.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/NetworkReachability.h"

inline constexpr const char* kNetworkReachabilityChangedNotification =
    "kNetworkReachabilityChangedNotification";

// The reachability operations the kit calls, resolved by loadReachability.
struct BKReachabilityFunctions {
    std::shared_ptr<pf::NetworkReachability> (*createWithAddress)(const sockaddr*) = nullptr;
    bool (*setCallback)(pf::NetworkReachability&, pf::NetworkReachability::Callback) = nullptr;
    bool (*scheduleWithRunLoop)(pf::NetworkReachability&,
                                const std::shared_ptr<pf::RunLoop>&) = nullptr;
    bool (*unscheduleFromRunLoop)(pf::NetworkReachability&,
                                  const std::shared_ptr<pf::RunLoop>&) = nullptr;
    std::shared_ptr<pf::NetworkReachability> (*createWithName)(const char*) = nullptr;
    bool (*getFlags)(const pf::NetworkReachability&, pf::ReachabilityFlags*) = nullptr;
};

class BKReachability {
  public:
    enum NetworkStatus : int { kNotReachable = 0, kReachableViaWiFi = 1, kReachableViaWWAN = 2 };

    // Fills the table (again on each call). unloadReachability leaves it filled, since
    // objects released later still unschedule through it.
    static void loadReachability();
    static void unloadReachability() {}
    static const BKReachabilityFunctions& functions();

    // nullptr when the platform gives no reachability object.
    static std::shared_ptr<BKReachability> tfReachabilityWithHostName(const std::string& hostName);
    static std::shared_ptr<BKReachability> tfReachabilityWithAddress(const sockaddr* address);
    // 0.0.0.0: any route out.
    static std::shared_ptr<BKReachability> tfReachabilityForInternetConnection();
    // 169.254.0.0, read as link-local Wi-Fi.
    static std::shared_ptr<BKReachability> tfReachabilityForLocalWiFi();

    ~BKReachability();
    BKReachability(const BKReachability&) = delete;
    BKReachability& operator=(const BKReachability&) = delete;

    // Posts the change notification, with this object as sender, on the calling thread's run
    // loop whenever the flags change. stopTFNotifier must run on that same thread.
    bool startTFNotifier();
    void stopTFNotifier();
    bool tfConnectionRequired() const;
    int currentTFReachabilityStatus() const;
    static int localWiFiStatusForFlags(pf::ReachabilityFlags flags);
    static int networkStatusForFlags(pf::ReachabilityFlags flags);

    bool localWiFiRef() const { return localWiFiRef_; }

    // The notifier's entry; `info` must be a live BKReachability.
    static void ReachabilityCallback(pf::NetworkReachability& target, pf::ReachabilityFlags flags,
                                     void* info);

  private:
    static constexpr uint32_t kTag = 0x424b5265;  // tells a BKReachability behind an info pointer
    explicit BKReachability(std::shared_ptr<pf::NetworkReachability> reference)
        : reachabilityRef_(std::move(reference)) {}

    uint32_t tag_ = kTag;
    bool localWiFiRef_ = false;
    std::shared_ptr<pf::NetworkReachability> reachabilityRef_;
    std::shared_ptr<pf::RunLoop> scheduledOn_;
};

// Reachability: whether the internet, a host or the local Wi-Fi network can be reached, and a
// notice on the default center when that changes.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string_view>

#include "platform/net/NetworkReachability.h"

enum NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

inline constexpr const char* kReachabilityChangedNotification =
    "kNetworkReachabilityChangedNotification";

class Reachability : public std::enable_shared_from_this<Reachability> {
  public:
    // nullptr when the platform object cannot be made.
    static std::shared_ptr<Reachability> reachabilityWithHostName(std::string_view hostName);
    static std::shared_ptr<Reachability> reachabilityWithAddress(const sockaddr* address);
    // 0.0.0.0: any route out.
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    // 169.254.0.0, judged by the local Wi-Fi rule.
    static std::shared_ptr<Reachability> reachabilityForLocalWiFi();

    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Posts kReachabilityChangedNotification (sender: this object, payload: a shared pointer
    // to it) on the calling thread's run loop at each change. False when it cannot watch.
    bool startNotifier();
    void stopNotifier();

    NetworkStatus currentReachabilityStatus() const;
    bool connectionRequired() const;
    bool isLocalWiFi() const { return localWiFi_; }

    // The rules, each logging the flags it judged.
    static NetworkStatus networkStatusForFlags(pf::ReachabilityFlags flags);
    static NetworkStatus localWiFiStatusForFlags(pf::ReachabilityFlags flags);

  private:
    Reachability(std::shared_ptr<pf::NetworkReachability> reference, bool localWiFi)
        : reference_(std::move(reference)), localWiFi_(localWiFi) {}
    static std::shared_ptr<Reachability> make(std::shared_ptr<pf::NetworkReachability> reference,
                                              bool localWiFi);

    std::shared_ptr<pf::NetworkReachability> reference_;
    std::shared_ptr<pf::RunLoop> loop_;
    bool localWiFi_;
};

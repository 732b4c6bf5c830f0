// pf::NetworkReachability: whether a host name or an address can be reached through the
// interfaces the machine has now, as flags, with a callback on a run loop when they change.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/RunLoop.h"

namespace pf {

using ReachabilityFlags = uint32_t;
inline constexpr ReachabilityFlags kReachabilityFlagsTransientConnection = 1u << 0;
inline constexpr ReachabilityFlags kReachabilityFlagsReachable = 1u << 1;
inline constexpr ReachabilityFlags kReachabilityFlagsConnectionRequired = 1u << 2;
inline constexpr ReachabilityFlags kReachabilityFlagsConnectionOnTraffic = 1u << 3;
inline constexpr ReachabilityFlags kReachabilityFlagsInterventionRequired = 1u << 4;
inline constexpr ReachabilityFlags kReachabilityFlagsConnectionOnDemand = 1u << 5;
inline constexpr ReachabilityFlags kReachabilityFlagsIsLocalAddress = 1u << 16;
inline constexpr ReachabilityFlags kReachabilityFlagsIsDirect = 1u << 17;
inline constexpr ReachabilityFlags kReachabilityFlagsIsWWAN = 1u << 18;

// An IP address of either family, in network byte order.
struct IPAddress {
    int family = AF_INET;  // AF_INET or AF_INET6
    std::array<uint8_t, 16> bytes{};

    static std::optional<IPAddress> fromSockaddr(const sockaddr* address);
    // "169.254.0.0", "::1"; nullopt for anything else.
    static std::optional<IPAddress> parse(std::string_view text);
    size_t length() const { return family == AF_INET ? 4 : 16; }
    bool isLoopback() const;
    bool isLinkLocal() const;
    bool isUnspecified() const;
    friend bool operator==(const IPAddress&, const IPAddress&) = default;
};

class NetworkReachability : public std::enable_shared_from_this<NetworkReachability> {
  public:
    // What a reachability object asks about: a host name, or an address.
    struct Target {
        std::string hostName;
        std::optional<IPAddress> address;
    };
    // One address of one interface, as getifaddrs lists it.
    struct InterfaceAddress {
        std::string name;
        unsigned flags = 0;  // IFF_UP, IFF_RUNNING, IFF_LOOPBACK ...
        IPAddress address;
        IPAddress netmask;
    };
    using Callback = std::function<void(NetworkReachability&, ReachabilityFlags)>;
    // Replaces the interfaces as the source of flags (tests); nullopt means unreadable.
    using FlagSource = std::function<std::optional<ReachabilityFlags>(const Target&)>;

    // nullptr for an empty name, or an address that is not IPv4 or IPv6.
    static std::shared_ptr<NetworkReachability> withName(std::string_view hostName);
    static std::shared_ptr<NetworkReachability> withAddress(const sockaddr* address);
    static std::shared_ptr<NetworkReachability> withAddress(const IPAddress& address);

    ~NetworkReachability();
    NetworkReachability(const NetworkReachability&) = delete;
    NetworkReachability& operator=(const NetworkReachability&) = delete;

    const Target& target() const { return target_; }
    // False when the flags cannot be read.
    bool getFlags(ReachabilityFlags* flags) const;

    // Called on the scheduled run loop with the new flags whenever they change.
    bool setCallback(Callback callback);
    // Watches the machine's routing changes on `loop`; false when already scheduled or the
    // change socket cannot be opened.
    bool scheduleWithRunLoop(const std::shared_ptr<RunLoop>& loop);
    bool unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop);

    // Installs `source` for the whole process (empty: the interfaces again); returns the
    // previous one.
    static FlagSource setFlagSource(FlagSource source);
    // Makes every scheduled object read its flags again on its run loop, as a routing change
    // would. Any thread.
    static void flagsMayHaveChanged();

    // The rule that turns the interface list into flags.
    static ReachabilityFlags flagsFor(const Target& target,
                                      const std::vector<InterfaceAddress>& interfaces);
    static std::optional<std::vector<InterfaceAddress>> currentInterfaces();

  private:
    explicit NetworkReachability(Target target) : target_(std::move(target)) {}
    void reevaluate();
    void drainChangeSocket();
    void stopWatching();

    const Target target_;
    mutable std::mutex mutex_;
    Callback callback_;
    std::shared_ptr<RunLoop> loop_;
    RunLoop::SourceId sourceId_ = 0;
    int changeSocket_ = -1;
    std::optional<ReachabilityFlags> lastFlags_;
};

}  // namespace pf

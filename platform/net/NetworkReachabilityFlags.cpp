// pf::IPAddress and the rule that turns the machine's interface list into reachability flags.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "platform/net/NetworkReachability.h"

namespace pf {

// Turns socket addresses and text into IPAddress values, classifies them, and works out from a
// list of interfaces how a target can be reached. currentInterfaces() walks the system's list and
// converts each address and netmask through fromSockaddr(); flagsFor() then tests a target against
// such a list, entry by entry, and gathers the flags. flagsFor() reads the interfaces from its
// argument alone, so the caller decides how fresh the list is.
std::optional<IPAddress> IPAddress::fromSockaddr(const sockaddr* address) {
    if (address == nullptr) {
        return std::nullopt;
    }
    IPAddress result;
    result.family = address->sa_family;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        std::memcpy(result.bytes.data(), &v4->sin_addr, 4);
        return result;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        std::memcpy(result.bytes.data(), &v6->sin6_addr, 16);
        return result;
    }
    return std::nullopt;
}

std::optional<IPAddress> IPAddress::parse(std::string_view text) {
    std::string copy(text);
    IPAddress result;
    if (inet_pton(AF_INET, copy.c_str(), result.bytes.data()) == 1) {
        result.family = AF_INET;
        return result;
    }
    if (inet_pton(AF_INET6, copy.c_str(), result.bytes.data()) == 1) {
        result.family = AF_INET6;
        return result;
    }
    return std::nullopt;
}

bool IPAddress::isLoopback() const {
    if (family == AF_INET) {
        // The first byte decides, so the whole 127 network is loopback, while IPv6 has a single
        // loopback address.
        return bytes[0] == 127;
    }
    static const std::array<uint8_t, 16> one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return bytes == one;
}

bool IPAddress::isLinkLocal() const {
    if (family == AF_INET) {
        return bytes[0] == 169 && bytes[1] == 254;
    }
    // The prefix is ten bits long, so the mask keeps the top two bits of the second byte: 0x80 and
    // 0xbf both give 0x80 and match, while 0xc0 stays 0xc0 and does not.
    return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

bool IPAddress::isUnspecified() const {
    for (size_t i = 0; i < length(); ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

namespace {

bool isUsable(const NetworkReachability::InterfaceAddress& entry) {
    return (entry.flags & IFF_UP) != 0 && (entry.flags & IFF_RUNNING) != 0;
}

bool sameSubnet(const IPAddress& a, const NetworkReachability::InterfaceAddress& entry) {
    if (a.family != entry.address.family) {
        return false;
    }
    // A mask of nothing but zeros would match every address, so it counts as no subnet.
    bool anyMask = false;
    for (size_t i = 0; i < a.length(); ++i) {
        uint8_t mask = entry.netmask.bytes[i];
        anyMask = anyMask || mask != 0;
        // With mask byte 0xf0, target byte 0x25 and interface byte 0x2a both give 0x20 and match;
        // target byte 0x35 gives 0x30 and ends the search.
        if ((a.bytes[i] & mask) != (entry.address.bytes[i] & mask)) {
            return false;
        }
    }
    return anyMask;
}

constexpr ReachabilityFlags kLocal =
    kReachabilityFlagsReachable | kReachabilityFlagsIsLocalAddress | kReachabilityFlagsIsDirect;

}  // namespace

// Reachable when an interface other than loopback is up with an address of the target's
// family (IPv6 link-local addresses reach no one beyond the link); direct when the target
// is on one of the interfaces' own networks, which the IPv4 link-local network always is.
ReachabilityFlags NetworkReachability::flagsFor(const Target& target,
                                                const std::vector<InterfaceAddress>& interfaces) {
    const std::optional<IPAddress>& wanted = target.address;
    bool loopbackTarget = wanted ? wanted->isLoopback() : target.hostName == "localhost";
    ReachabilityFlags flags = 0;
    for (const InterfaceAddress& entry : interfaces) {
        if (!isUsable(entry)) {
            continue;
        }
        // The target is this machine's own address, so the answer is final and replaces whatever
        // earlier entries added.
        if (wanted && entry.address == *wanted) {
            return kLocal;
        }
        // A loopback interface counts for loopback targets alone. It serves all of them, even a
        // 127 address that the interface does not carry itself.
        if ((entry.flags & IFF_LOOPBACK) != 0) {
            flags |= loopbackTarget ? kLocal : 0;
            continue;
        }
        bool familyMatches = !wanted || wanted->family == entry.address.family;
        bool global = entry.address.family == AF_INET || !entry.address.isLinkLocal();
        if (loopbackTarget || !familyMatches) {
            continue;
        }
        // An interface with just an IPv6 link-local address cannot make a bare host name or a
        // global target reachable. IPv4 link-local addresses are not held back this way.
        if (global || (wanted && wanted->isLinkLocal())) {
            flags |= kReachabilityFlagsReachable;
        }
        // The unspecified address can come out as reachable but never as direct, since it names no
        // host on a network.
        if (wanted && !wanted->isUnspecified() &&
            (sameSubnet(*wanted, entry) || (wanted->family == AF_INET && wanted->isLinkLocal()))) {
            flags |= kReachabilityFlagsReachable | kReachabilityFlagsIsDirect;
        }
    }
    return flags;
}

std::optional<std::vector<NetworkReachability::InterfaceAddress>>
NetworkReachability::currentInterfaces() {
    ifaddrs* list = nullptr;
    // Failure gives nullopt, which callers can tell apart from a machine that has no addresses.
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::vector<InterfaceAddress> result;
    for (ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        std::optional<IPAddress> address = IPAddress::fromSockaddr(item->ifa_addr);
        // Skips entries with no address or with a family other than IPv4 and IPv6. An interface
        // with two addresses yields two entries.
        if (!address) {
            continue;
        }
        InterfaceAddress entry;
        entry.name = item->ifa_name != nullptr ? item->ifa_name : "";
        entry.flags = item->ifa_flags;
        entry.address = *address;
        entry.netmask = IPAddress::fromSockaddr(item->ifa_netmask).value_or(IPAddress{});
        entry.netmask.family = address->family;
        result.push_back(std::move(entry));
    }
    freeifaddrs(list);
    return result;
}

}  // namespace pf

// pf::NetworkReachability: targets, flag reads, and change watching over a netlink route socket.
#include "platform/net/NetworkReachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pf {

namespace {

// Answers reachability queries from an installed flag source or the interface list, and reports
// changes on a run loop. Scheduling opens a netlink socket and remembers the current flags; when
// the socket becomes readable, the loop drains it and reevaluate compares a new reading with the
// remembered one. flagsMayHaveChanged reaches the same comparison through the process-wide list of
// scheduled objects kept here. This struct's mutex guards the flag source and that list, while
// each object's own mutex guards its loop, socket, callback and last flags.
struct Shared {
    std::mutex mutex;
    NetworkReachability::FlagSource source;
    std::vector<std::weak_ptr<NetworkReachability>> scheduled;
};

Shared& shared() {
    static Shared* state = new Shared;  // outlives objects destroyed at exit
    return *state;
}

int openChangeSocket() {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // The groups cover link, address and route changes for IPv4 and IPv6. The port id stays zero,
    // which lets the kernel assign one at bind.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                        RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::shared_ptr<NetworkReachability> NetworkReachability::withName(std::string_view hostName) {
    if (hostName.empty()) {
        return nullptr;
    }
    Target target;
    target.hostName = std::string(hostName);
    // A literal address is asked about as that address.
    target.address = IPAddress::parse(hostName);
    return std::shared_ptr<NetworkReachability>(new NetworkReachability(std::move(target)));
}

std::shared_ptr<NetworkReachability> NetworkReachability::withAddress(const sockaddr* address) {
    std::optional<IPAddress> parsed = IPAddress::fromSockaddr(address);
    return parsed ? withAddress(*parsed) : nullptr;
}

std::shared_ptr<NetworkReachability> NetworkReachability::withAddress(const IPAddress& address) {
    if (address.family != AF_INET && address.family != AF_INET6) {
        return nullptr;
    }
    return std::shared_ptr<NetworkReachability>(new NetworkReachability(Target{{}, address}));
}

NetworkReachability::~NetworkReachability() {
    stopWatching();
}

bool NetworkReachability::getFlags(ReachabilityFlags* flags) const {
    FlagSource source;
    {
        std::lock_guard lock(shared().mutex);
        // The source is copied so that it runs without the lock; one that called setFlagSource
        // would otherwise deadlock.
        source = shared().source;
    }
    std::optional<ReachabilityFlags> read;
    if (source) {
        read = source(target_);
    } else if (auto interfaces = currentInterfaces()) {
        read = flagsFor(target_, *interfaces);
    }
    if (read && flags != nullptr) {
        *flags = *read;
    }
    return read.has_value();
}

bool NetworkReachability::setCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
    return true;
}

bool NetworkReachability::scheduleWithRunLoop(const std::shared_ptr<RunLoop>& loop) {
    if (!loop) {
        return false;
    }
    // The socket is opened before the flags are read, so a change that falls between the two steps
    // waits on the socket instead of being missed.
    int fd = openChangeSocket();
    if (fd < 0) {
        return false;
    }
    ReachabilityFlags flags = 0;
    bool readable = getFlags(&flags);
    {
        std::lock_guard lock(mutex_);
        if (loop_) {
            // The object does not own this descriptor yet, so it must be closed here; the existing
            // watch is left as it was.
            close(fd);
            return false;
        }
        loop_ = loop;
        changeSocket_ = fd;
        lastFlags_ = readable ? std::optional(flags) : std::nullopt;
        // The object holds the loop, so a strong capture in the loop's handler would tie the two
        // together and the destructor would not run.
        std::weak_ptr<NetworkReachability> weak = weak_from_this();
        sourceId_ = loop->addSource(fd, POLLIN, [weak](short) {
            if (auto self = weak.lock()) {
                self->drainChangeSocket();
                self->reevaluate();
            }
        });
    }
    std::lock_guard lock(shared().mutex);
    shared().scheduled.push_back(weak_from_this());
    return true;
}

bool NetworkReachability::unscheduleFromRunLoop(const std::shared_ptr<RunLoop>& loop) {
    {
        std::lock_guard lock(mutex_);
        if (!loop_ || loop_ != loop) {
            return false;
        }
    }
    stopWatching();
    return true;
}

void NetworkReachability::stopWatching() {
    std::shared_ptr<RunLoop> loop;
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        // Loop and descriptor are taken out under the lock, so a second call, such as the
        // destructor after an unschedule, finds nothing left to remove or close.
        loop = std::move(loop_);
        loop_.reset();
        fd = std::exchange(changeSocket_, -1);
    }
    if (loop) {
        // The source leaves the loop before the descriptor is closed, so the loop does not poll a
        // closed or reused number.
        loop->removeSource(sourceId_);
    }
    if (fd >= 0) {
        close(fd);
    }
    std::lock_guard lock(shared().mutex);
    auto& list = shared().scheduled;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::weak_ptr<NetworkReachability>& item) {
                                  auto strong = item.lock();
                                  // During destruction the weak pointer has already expired, so
                                  // the first test removes this object's entry; after an
                                  // unschedule the second one does.
                                  return !strong || strong.get() == this;
                              }),
               list.end());
}

void NetworkReachability::drainChangeSocket() {
    int fd;
    {
        std::lock_guard lock(mutex_);
        fd = changeSocket_;
    }
    char buffer[8192];
    // The messages' content is ignored, since the flags are read afresh. Unread data would keep
    // the socket readable and wake the loop again.
    while (fd >= 0 && recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

// Several routing messages arrive for one change, so only a change of the flags is reported.
void NetworkReachability::reevaluate() {
    ReachabilityFlags flags = 0;
    bool readable = getFlags(&flags);
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        std::optional<ReachabilityFlags> now = readable ? std::optional(flags) : std::nullopt;
        // An unreadable result is stored as nullopt without a call. Flags going from 2 to
        // unreadable and back to 2 are therefore reported on the return, as 2 differs from
        // nullopt.
        if (!loop_ || now == lastFlags_ || !readable) {
            lastFlags_ = now;
            return;
        }
        lastFlags_ = now;
        // The callback is copied and run after the lock is released, so it may replace itself or
        // unschedule the object without deadlocking.
        callback = callback_;
    }
    if (callback) {
        callback(*this, flags);
    }
}

NetworkReachability::FlagSource NetworkReachability::setFlagSource(FlagSource source) {
    std::lock_guard lock(shared().mutex);
    return std::exchange(shared().source, std::move(source));
}

void NetworkReachability::flagsMayHaveChanged() {
    // Declared outside the lock's scope, so these references are released only after the mutex is;
    // dropping a last one runs the destructor, which locks it too.
    std::vector<std::shared_ptr<NetworkReachability>> objects;
    {
        std::lock_guard lock(shared().mutex);
        for (const auto& item : shared().scheduled) {
            if (auto strong = item.lock()) {
                objects.push_back(std::move(strong));
            }
        }
    }
    for (const auto& object : objects) {
        std::shared_ptr<RunLoop> loop;
        {
            std::lock_guard lock(object->mutex_);
            loop = object->loop_;
        }
        if (loop) {
            // The block queued on the loop does not keep the object alive; if it is gone by then,
            // nothing happens.
            std::weak_ptr<NetworkReachability> weak = object;
            loop->perform([weak] {
                if (auto self = weak.lock()) {
                    self->reevaluate();
                }
            });
        }
    }
}

}  // namespace pf

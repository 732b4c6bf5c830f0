// Reachability flags from interface lists, flag reads, and change callbacks on a run loop.
#include "platform/net/NetworkReachability.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

#include "tests/support/RunLoopPump.h"

namespace {

using pf::IPAddress;
using pf::NetworkReachability;
using pf::ReachabilityFlags;

// Tests reachability at two levels. flagsFor() is given made-up interface lists and must work out
// the flags from them alone. The notifier tests instead replace the process-wide flag source with
// a field they can change, call flagsMayHaveChanged(), and pump the main queue, because callbacks
// arrive there and not inside the call.
constexpr ReachabilityFlags R = pf::kReachabilityFlagsReachable;
constexpr ReachabilityFlags D = pf::kReachabilityFlagsIsDirect;
constexpr ReachabilityFlags L = pf::kReachabilityFlagsIsLocalAddress;
// An interface needs both bits to count: IFF_UP without IFF_RUNNING is the case without carrier
// below.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

NetworkReachability::InterfaceAddress entry(const char* name, unsigned flags, const char* address,
                                            const char* netmask) {
    // Both parse results are dereferenced unchecked, so the texts passed in must be valid
    // addresses.
    return {name, flags, *IPAddress::parse(address), *IPAddress::parse(netmask)};
}

NetworkReachability::Target host(const char* name) {
    // A text that is no address leaves the second member empty, which is how example.org becomes a
    // target known by name.
    return {name, IPAddress::parse(name)};
}

TEST(NetworkReachabilityFlags, FollowTheInterfaces) {
    auto lo = entry("lo", kUp | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0");
    auto wifi = entry("wlan0", kUp, "192.168.1.10", "255.255.255.0");
    auto wifiDown = entry("wlan0", IFF_UP, "192.168.1.10", "255.255.255.0");
    auto linkLocal6 = entry("wlan0", kUp, "fe80::1", "ffff:ffff:ffff:ffff::");
    auto global6 = entry("wlan0", kUp, "2001:db8::5", "ffff:ffff:ffff:ffff::");
    struct Case {
        const char* what;
        NetworkReachability::Target target;
        std::vector<NetworkReachability::InterfaceAddress> interfaces;
        ReachabilityFlags expected;
    } cases[] = {
        {"internet with Wi-Fi up", host("0.0.0.0"), {lo, wifi}, R},
        {"internet with only loopback", host("0.0.0.0"), {lo}, 0},
        {"internet with Wi-Fi without carrier", host("0.0.0.0"), {lo, wifiDown}, 0},
        {"nothing at all", host("0.0.0.0"), {}, 0},
        {"link-local network", host("169.254.0.0"), {lo, wifi}, R | D},
        {"link-local network offline", host("169.254.0.0"), {lo}, 0},
        {"neighbour on the subnet", host("192.168.1.77"), {lo, wifi}, R | D},
        {"host beyond the subnet", host("192.168.2.77"), {lo, wifi}, R},
        {"own address", host("192.168.1.10"), {lo, wifi}, R | L | D},
        {"loopback address", host("127.0.0.1"), {lo, wifi}, R | L | D},
        {"localhost by name", host("localhost"), {lo}, R | L | D},
        {"host name with Wi-Fi", host("example.org"), {lo, wifi}, R},
        {"host name offline", host("example.org"), {lo}, 0},
        {"IPv4 with only IPv6", host("0.0.0.0"), {lo, global6}, 0},
        {"IPv6 link-local only reaches no one", host("::"), {lo, linkLocal6}, 0},
        {"IPv6 global", host("::"), {lo, global6}, R},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetworkReachability::flagsFor(c.target, c.interfaces), c.expected) << c.what;
    }
}

TEST(NetworkReachability, MadeFromNamesAndAddresses) {
    EXPECT_EQ(NetworkReachability::withName(""), nullptr);
    // A socket family that is neither IPv4 nor IPv6 makes no object.
    sockaddr unix{};
    unix.sa_family = AF_UNIX;
    EXPECT_EQ(NetworkReachability::withAddress(&unix), nullptr);

    // Only the family is set; the address stays zero and must read back as 0.0.0.0.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    auto internet = NetworkReachability::withAddress(reinterpret_cast<sockaddr*>(&any));
    ASSERT_NE(internet, nullptr);
    EXPECT_EQ(internet->target().address, IPAddress::parse("0.0.0.0"));

    // This machine's loopback interface is up, and 127.0.0.1 is its own address.
    auto loopback = NetworkReachability::withName("127.0.0.1");
    ReachabilityFlags flags = 0;
    // No flag source is replaced in this test, so the flags come from the machine it runs on.
    ASSERT_TRUE(loopback->getFlags(&flags));
    EXPECT_EQ(flags, R | L | D);
}

class NetworkReachabilityNotifier : public ::testing::Test {
  protected:
    void SetUp() override {
        // The source reads flags_ afresh on each call, so a test changes the answer by assigning
        // the field. It captures this fixture, so TearDown must put the earlier source back before
        // the fixture is gone.
        previous_ = NetworkReachability::setFlagSource([this](const auto&) { return flags_; });
    }
    void TearDown() override { NetworkReachability::setFlagSource(previous_); }

    // An empty value plays the part of flags that can't be read.
    std::optional<ReachabilityFlags> flags_ = R;
    NetworkReachability::FlagSource previous_;
};

TEST_F(NetworkReachabilityNotifier, CallsBackOncePerChangeUntilUnscheduled) {
    auto reachability = NetworkReachability::withName("example.org");
    std::vector<ReachabilityFlags> seen;
    bool onMainLoop = true;
    // Captures the locals by reference, so they must outlive every delivery; the pumps in this
    // test happen while they are in scope.
    reachability->setCallback([&](NetworkReachability& object, ReachabilityFlags flags) {
        onMainLoop =
            onMainLoop && pf::RunLoop::main()->isCurrent() && &object == reachability.get();
        seen.push_back(flags);
    });
    ASSERT_TRUE(reachability->scheduleWithRunLoop(pf::RunLoop::main()));
    // Scheduling twice on the same loop is refused, as is unscheduling twice further down.
    EXPECT_FALSE(reachability->scheduleWithRunLoop(pf::RunLoop::main()));

    // The flags are still R, as they were when scheduling, so this must stay silent.
    NetworkReachability::flagsMayHaveChanged();  // nothing changed yet
    vltest::pumpMainQueue();
    EXPECT_TRUE(seen.empty());

    flags_ = 0;
    NetworkReachability::flagsMayHaveChanged();
    // Pumped before the flags change again, so that the step to 0 is delivered by itself.
    vltest::pumpMainQueue();
    flags_ = R | pf::kReachabilityFlagsIsWWAN;
    NetworkReachability::flagsMayHaveChanged();
    // The second notice brings the same flags as the first, so the two together must give one
    // callback.
    NetworkReachability::flagsMayHaveChanged();
    vltest::pumpMainQueue();
    EXPECT_EQ(seen, (std::vector<ReachabilityFlags>{0, R | pf::kReachabilityFlagsIsWWAN}));
    EXPECT_TRUE(onMainLoop);

    ASSERT_TRUE(reachability->unscheduleFromRunLoop(pf::RunLoop::main()));
    EXPECT_FALSE(reachability->unscheduleFromRunLoop(pf::RunLoop::main()));
    // This differs from the last flags delivered, so an object still scheduled would have called
    // back.
    flags_ = R;
    NetworkReachability::flagsMayHaveChanged();
    vltest::pumpMainQueue();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(NetworkReachabilityNotifier, UnreadableFlagsReadAsFailure) {
    flags_ = std::nullopt;
    // An arbitrary mark: a failed read must return false and leave the caller's variable as it
    // was.
    ReachabilityFlags flags = 77;
    EXPECT_FALSE(NetworkReachability::withName("example.org")->getFlags(&flags));
    EXPECT_EQ(flags, 77u);
}

TEST_F(NetworkReachabilityNotifier, DroppedObjectIsNeverCalled) {
    int calls = 0;
    {
        auto reachability = NetworkReachability::withName("example.org");
        reachability->setCallback([&](auto&, auto) { ++calls; });
        ASSERT_TRUE(reachability->scheduleWithRunLoop(pf::RunLoop::main()));
        flags_ = 0;
        // The change is announced while the object lives, but the queue is pumped after the scope
        // has destroyed it. A delivery still waiting must then not reach the callback.
        NetworkReachability::flagsMayHaveChanged();
    }
    vltest::pumpMainQueue();
    EXPECT_EQ(calls, 0);
}

}  // namespace

// Device facts from the platform, the executable and the network interfaces.
#include "libBetaKit/BKDeviceInfo.h"

#include <elf.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "libBetaKit/BKCrypto.h"
#include "libBetaKit/BKReachability.h"
#include "platform/foundation/DeviceInfo.h"

namespace {

// Gives facts about the device as text: model, processor architecture, connection state and a hash
// of the hardware address. Lookups that fail give a fixed text instead of an error. The address
// comes from an installed provider if there is one and from the system otherwise; that provider is
// shared by the whole process and guarded by providerMutex.
std::mutex& providerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the shared provider, so callers hold providerMutex while they read or
// replace it.
BKDeviceInfo::InterfaceProvider& installedProvider() {
    static BKDeviceInfo::InterfaceProvider provider;
    return provider;
}

BKDeviceInfo::InterfaceAddress systemInterfaceAddress(const std::string& name) {
    // A string in the result means failure and an array means an address; macAddressSha1 tells
    // them apart by type.
    if (if_nametoindex(name.c_str()) == 0) {
        return std::string("if_nametoindex failure");
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::string("sysctl mgmtInfoBase failure");
    }
    ifreq request{};
    // The request starts zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
    // terminated and a longer one is cut.
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    int result = ::ioctl(fd, SIOCGIFHWADDR, &request);
    ::close(fd);
    if (result != 0) {
        return std::string("sysctl msgBuffer failure");
    }
    std::array<uint8_t, 6> address{};
    std::memcpy(address.data(), request.ifr_hwaddr.sa_data, address.size());
    return address;
}

}  // namespace

std::string BKDeviceInfo::machine() {
    return pf::DeviceInfo::model();
}

std::string BKDeviceInfo::architecture() {
    Elf64_Ehdr header{};  // e_machine sits at the same offset in 32- and 64-bit headers
    std::ifstream in("/proc/self/exe", std::ios::binary);
    // A short read or a missing ELF magic number gives "unknown", as does a machine type outside
    // the table below.
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return "unknown";
    }
    static const std::map<uint16_t, std::string> kNames = {
        {EM_X86_64, "x86_64"}, {EM_AARCH64, "arm64"}, {EM_386, "i386"}, {EM_ARM, "armv7"}};
    auto found = kNames.find(header.e_machine);
    return found == kNames.end() ? "unknown" : found->second;
}

std::optional<std::string> BKDeviceInfo::carrier() {
    return std::nullopt;  // no telephony on this platform
}

std::string BKDeviceInfo::connectivityState() {
    BKReachability::loadReachability();
    // This value stands when no reachability object is available, and the answer is then "No
    // Connection".
    int status = BKReachability::kNotReachable;
    if (auto reachability = BKReachability::tfReachabilityForInternetConnection()) {
        // The status is read between start and stop, and the whole sequence lies between
        // loadReachability and unloadReachability; keep these pairs matched on any new return
        // path.
        reachability->startTFNotifier();
        status = reachability->currentTFReachabilityStatus();
        reachability->stopTFNotifier();
    }
    BKReachability::unloadReachability();
    if (status == BKReachability::kReachableViaWWAN) {
        return "Cellular Active";
    }
    return status == BKReachability::kReachableViaWiFi ? "Wifi Active" : "No Connection";
}

std::string BKDeviceInfo::macAddressSha1() {
    InterfaceProvider provider;
    {
        // The provider is copied under the lock and called after its release, so a slow provider
        // does not block others, and one that calls setInterfaceProvider does not deadlock.
        std::lock_guard guard(providerMutex());
        provider = installedProvider();
    }
    InterfaceAddress address = provider ? provider("en0") : systemInterfaceAddress("en0");
    if (const std::string* failure = std::get_if<std::string>(&address)) {
        // The failure text is returned unhashed, so callers may get a message here instead of 40
        // digits.
        return *failure;
    }
    const auto& bytes = std::get<std::array<uint8_t, 6>>(address);
    // Six pairs of digits, five colons and the terminator make 18 bytes.
    char text[18];
    // Upper-case digits and colons are part of the hashed text; another format would give a
    // different hash for the same address.
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    return BKCrypto::sha1(std::string(text));
}

void BKDeviceInfo::setInterfaceProvider(InterfaceProvider provider) {
    std::lock_guard guard(providerMutex());
    installedProvider() = std::move(provider);
}

std::string BKDeviceInfo::deviceType() {
    static const std::map<std::string, std::string> kTypes = {
        {"i386", "iPhone/iPad Simulator"}, {"iPhone1,1", "iPhone"},
        {"iPhone1,2", "iPhone 3G"},        {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},         {"iPod1,1", "1st Gen iPod Touch"},
        {"iPod2,1", "2nd Gen iPod Touch"}};
    // Only exact model names match; any other gives "CCTypeUnknown".
    auto found = kTypes.find(machine());
    return found == kTypes.end() ? "CCTypeUnknown" : found->second;
}

std::string BKDeviceInfo::orientationName(int orientation) {
    static const char* const kNames[] = {
        "Portriat", "PortraitUpsideDown", "LandscapeLeft", "LandscapeRight", "FaceUp", "FaceDown"};
    // Values count from 1, so 3 reads index 2, "LandscapeLeft"; 0 and 7 give "Unknown".
    return orientation >= 1 && orientation <= 6 ? kNames[orientation - 1] : "Unknown";
}

std::string BKDeviceInfo::batteryStateName(int state) {
    static const char* const kNames[] = {"Unplugged", "Charging", "Full"};
    // The same counting from 1: state 2 gives "Charging", and 0 or 4 gives "Unknown".
    return state >= 1 && state <= 3 ? kNames[state - 1] : "Unknown";
}

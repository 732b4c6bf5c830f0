// Crash kit utilities.
#include "kits/crash/CRKUtils.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstring>

#include "platform/security/Digest.h"

namespace crashkit {

// Converts bytes and strings to text for hashes and URLs, and asks the system directly for
// network-card, memory and disk figures. The functions keep no state between calls. A memory or
// disk query that fails gives 0, so callers cannot tell failure from a true zero.
std::optional<std::string> CRKUtils::hexStringWithBytes(const std::uint8_t* bytes,
                                                        std::size_t length) {
    if (bytes == nullptr || length == 0)
        return std::nullopt;
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        // High half first: 0x3f becomes "3f".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xf];
    }
    return text;
}

std::string CRKUtils::SHA1StringFromString(std::string_view text, std::string_view salt) {
    std::string input(salt);
    input += text;
    auto digest = pf::SHA1(pf::bytesOf(input));
    // The dereference holds because a SHA-1 digest has 20 bytes, and nullopt is returned only for
    // null or no bytes.
    return *hexStringWithBytes(digest.data(), digest.size());
}

std::string CRKUtils::urlEncode(std::string_view text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15: "é" in UTF-8 becomes
    // %C3%A9. Since "%" passes unchanged, text already escaped, such as "%20", is not escaped
    // twice.
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0xf];
        }
    }
    return out;
}

// Gives 1 without the interface, 2 without a socket and 3 when the query fails; destination is
// written only on 0.
int clscrash_copy_mac_address(std::uint8_t destination[6]) {
    static const char kInterface[] = "en0";
    if (::if_nametoindex(kInterface) == 0)
        return 1;
    // The socket only gives ioctl a descriptor to work on; nothing is sent through it.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 2;
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.ifr_name, kInterface, sizeof kInterface);
    int result = ::ioctl(fd, SIOCGIFHWADDR, &request);
    ::close(fd);
    if (result != 0)
        return 3;
    std::memcpy(destination, request.ifr_hwaddr.sa_data, 6);
    return 0;
}

std::uint64_t clscrash_ram_total() {
    struct sysinfo info;
    return ::sysinfo(&info) == 0 ? std::uint64_t{info.totalram} * info.mem_unit : 0;
}

std::uint64_t clscrash_ram_used() {
    struct sysinfo info;
    if (::sysinfo(&info) != 0)
        return 0;
    // Widened before multiplying, as the counts are in units of mem_unit bytes. Memory used for
    // buffers counts as used.
    return std::uint64_t{info.totalram - info.freeram} * info.mem_unit;
}

namespace {

bool diskFigures(const char* path, std::uint64_t* total, std::uint64_t* available) {
    struct statfs disk;
    if (::statfs(path, &disk) != 0)
        return false;
    // Block counts are in fragments; the block size stands in when no fragment size is reported.
    std::uint64_t unit = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
    *total = unit * disk.f_blocks;
    *available = unit * disk.f_bavail;
    return true;
}

}  // namespace

std::uint64_t clscrash_disk_space(const char* path) {
    std::uint64_t total = 0, available = 0;
    return diskFigures(path, &total, &available) ? total : 0;
}

std::uint64_t clscrash_disk_used(const char* path) {
    std::uint64_t total = 0, available = 0;
    // f_bavail leaves out blocks reserved for the superuser, so these count as used.
    return diskFigures(path, &total, &available) ? total - available : 0;
}

}  // namespace crashkit

// Small helpers of the crash kit: hexadecimal text, salted SHA-1, URL escaping, and the
// machine's memory, disk and network-card figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crashkit {

class CRKUtils {
  public:
    // Two lower-case digits per byte; nullopt for no bytes.
    static std::optional<std::string> hexStringWithBytes(const std::uint8_t* bytes,
                                                         std::size_t length);
    // SHA-1 of the salt followed by the string, as 40 lower-case hexadecimal digits.
    static std::string SHA1StringFromString(std::string_view text, std::string_view salt);
    // Escapes every byte but letters, digits, "-", ".", "_", "~" and "%".
    static std::string urlEncode(std::string_view text);
    static bool isSimulator() { return false; }
};

// The six bytes of the network card named "en0"; 0 on success.
int clscrash_copy_mac_address(std::uint8_t destination[6]);

std::uint64_t clscrash_ram_total();
std::uint64_t clscrash_ram_used();
std::uint64_t clscrash_disk_space(const char* path);
std::uint64_t clscrash_disk_used(const char* path);

}  // namespace crashkit

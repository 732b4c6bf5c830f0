/*
 * Draws 16 bytes from the kernel's random source, sets the version and variant bits and writes
 * them as hex.
 */
#include "platform/foundation/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace pf {

std::string makeUUIDString() {
    uint8_t bytes[16];
    size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted, so the loop continues from
    // `filled`.
    while (filled < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Identifiers name files; a weak fallback could make two entries collide.
            std::perror("getrandom");
            std::abort();
        }
        filled += static_cast<size_t>(n);
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    // Keeps six random bits under the variant bits 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Gives groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            s += '-';
        }
        s += hex[bytes[i] >> 4];
        s += hex[bytes[i] & 15];
    }
    return s;
}

}  // namespace pf

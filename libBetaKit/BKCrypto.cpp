// SHA-1 in hexadecimal.
#include "libBetaKit/BKCrypto.h"

#include "platform/security/Digest.h"

// Hashes the text with SHA-1 and writes each digest byte as two digits, high half first, so 0x3F
// becomes "3f".
std::string BKCrypto::sha1(const std::optional<std::string>& text) {
    std::string input = text.value_or(std::string());
    auto digest = pf::SHA1(pf::bytesOf(input));
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

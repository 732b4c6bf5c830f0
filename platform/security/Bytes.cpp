/*
 * Hands comparison and wiping to OpenSSL, setting empty spans aside first because their data
 * pointer may be null.
 */
#include "platform/security/Bytes.h"

#include <openssl/crypto.h>

namespace pf {

bool constantTimeEquals(ByteView a, ByteView b) {
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

void secureErase(std::span<std::uint8_t> bytes) {
    if (!bytes.empty()) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
}

}  // namespace pf

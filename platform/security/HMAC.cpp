#include "platform/security/HMAC.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

namespace pf {

SHA1Digest HMACSHA1(ByteView key, ByteView data) {
    SHA1Digest out{};
    unsigned int length = 0;
    // OpenSSL wants a non-null key pointer even for an empty key.
    static const std::uint8_t emptyKey = 0;
    const void* keyBytes = key.empty() ? &emptyKey : key.data();
    if (HMAC(EVP_sha1(), keyBytes, static_cast<int>(key.size()), data.data(), data.size(),
             out.data(), &length) == nullptr ||
        length != out.size()) {
        std::abort();
    }
    return out;
}

}  // namespace pf

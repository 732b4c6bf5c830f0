// PBKDF2 through OpenSSL.
#include "platform/security/PBKDF2.h"

#include <openssl/evp.h>

#include <climits>

namespace pf {

namespace {

// Shared by both public functions, which differ only in the digest behind the HMAC.
std::optional<Bytes> derive(ByteView password, ByteView salt, unsigned iterations,
                            std::size_t keyLength, const EVP_MD* digest) {
    constexpr auto intMax = static_cast<std::size_t>(INT_MAX);
    // OpenSSL takes these four numbers as int, so they are bounded here and the casts below cannot
    // wrap. Empty passwords and salts are allowed.
    if (iterations == 0 || iterations > INT_MAX || keyLength == 0 || keyLength > intMax ||
        password.size() > intMax || salt.size() > intMax) {
        return std::nullopt;
    }
    // OpenSSL wants non-null pointers even for empty inputs.
    static const std::uint8_t empty = 0;
    // The length passed along stays 0, so the placeholder byte is never read as part of the
    // password.
    const auto* passwordBytes = password.empty() ? reinterpret_cast<const char*>(&empty)
                                                 : reinterpret_cast<const char*>(password.data());
    const auto* saltBytes = salt.empty() ? &empty : salt.data();
    // The key may be longer than one digest: 32 bytes with SHA-1 take two 20-byte blocks, the
    // second cut to 12, and each block costs the full iteration count.
    Bytes key(keyLength);
    if (PKCS5_PBKDF2_HMAC(passwordBytes, static_cast<int>(password.size()), saltBytes,
                          static_cast<int>(salt.size()), static_cast<int>(iterations), digest,
                          static_cast<int>(keyLength), key.data()) != 1) {
        return std::nullopt;
    }
    return key;
}

}  // namespace

std::optional<Bytes> PBKDF2HMACSHA1(ByteView password, ByteView salt, unsigned iterations,
                                    std::size_t keyLength) {
    return derive(password, salt, iterations, keyLength, EVP_sha1());
}

std::optional<Bytes> PBKDF2HMACSHA256(ByteView password, ByteView salt, unsigned iterations,
                                      std::size_t keyLength) {
    return derive(password, salt, iterations, keyLength, EVP_sha256());
}

}  // namespace pf

/*
 * Stateless wrappers over the platform's random source and AES-128-CBC, which add the key length
 * check and the fixed initialization vector.
 */
#include "VLCore/Model/VLCrypto.h"

#include <array>

#include "platform/security/AES.h"
#include "platform/security/Random.h"

namespace {

// Fixed by the security file format that other devices read; see VLSecureKeyContainer.
constexpr std::array<std::uint8_t, pf::AESBlockLength> kZeroIV{};

}  // namespace

std::optional<pf::Bytes> VLCrypto::dataWithRandomBytesOfLength(std::size_t length,
                                                               pf::Error* error) {
    return pf::randomBytes(length, error);
}

std::optional<pf::Bytes> VLCrypto::AES128EncryptWithKey(pf::ByteView data, pf::ByteView key) {
    // Must come before `first`, which needs that many bytes to be there. A 32-byte key passes and
    // its second half is ignored.
    if (key.size() < pf::AES128KeyLength) {
        return std::nullopt;
    }
    return pf::AES128CBCEncrypt(key.first(pf::AES128KeyLength), kZeroIV, data);
}

std::optional<pf::Bytes> VLCrypto::AES128DecryptWithKey(pf::ByteView data, pf::ByteView key) {
    // The same cut as in encryption, so a longer key opens what it sealed.
    if (key.size() < pf::AES128KeyLength) {
        return std::nullopt;
    }
    return pf::AES128CBCDecrypt(key.first(pf::AES128KeyLength), kZeroIV, data);
}

#include "platform/security/Digest.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace pf {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, ByteView data) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    // Only fails on allocation failure inside OpenSSL; there is no sane digest to return then.
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1 ||
        length != N) {
        std::abort();
    }
    return out;
}

}  // namespace

SHA1Digest SHA1(ByteView data) {
    return digest<SHA1DigestLength>(EVP_sha1(), data);
}

MD5Digest MD5(ByteView data) {
    return digest<MD5DigestLength>(EVP_md5(), data);
}

}  // namespace pf

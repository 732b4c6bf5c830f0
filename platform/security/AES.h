// AES-128 in CBC mode with PKCS#7 padding.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/security/Bytes.h"

namespace pf {

inline constexpr std::size_t AES128KeyLength = 16;
inline constexpr std::size_t AESBlockLength = 16;

// Both return nullopt when the key or IV is not 16 bytes long; decryption also
// when the input is not whole blocks or its padding is wrong.
std::optional<Bytes> AES128CBCEncrypt(ByteView key, ByteView iv, ByteView plaintext);
std::optional<Bytes> AES128CBCDecrypt(ByteView key, ByteView iv, ByteView ciphertext);

}  // namespace pf

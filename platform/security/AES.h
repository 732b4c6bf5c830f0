// AES-128 in CBC mode and AES-256 in ECB mode, both with PKCS#7 padding.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/security/Bytes.h"

namespace pf {

inline constexpr std::size_t AES128KeyLength = 16;
inline constexpr std::size_t AESBlockLength = 16;
inline constexpr std::size_t AES256KeyLength = 32;

// Both return nullopt when the key or IV is not 16 bytes long; decryption also
// when the input is not whole blocks or its padding is wrong.
std::optional<Bytes> AES128CBCEncrypt(ByteView key, ByteView iv, ByteView plaintext);
std::optional<Bytes> AES128CBCDecrypt(ByteView key, ByteView iv, ByteView ciphertext);

// ECB leaks repeated blocks; only for peers whose format asks for it. Both return nullopt
// when the key is not 32 bytes; decryption also for bad length or padding.
std::optional<Bytes> AES256ECBEncrypt(ByteView key, ByteView plaintext);
std::optional<Bytes> AES256ECBDecrypt(ByteView key, ByteView ciphertext);

}  // namespace pf

// SHA-1 and MD5 digests of byte buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/security/Bytes.h"

namespace pf {

inline constexpr std::size_t SHA1DigestLength = 20;
inline constexpr std::size_t MD5DigestLength = 16;

using SHA1Digest = std::array<std::uint8_t, SHA1DigestLength>;
using MD5Digest = std::array<std::uint8_t, MD5DigestLength>;

SHA1Digest SHA1(ByteView data);
MD5Digest MD5(ByteView data);

}  // namespace pf

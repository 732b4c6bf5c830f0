// Password-based key derivation (PBKDF2) with HMAC-SHA1 or HMAC-SHA256.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/security/Bytes.h"

namespace pf {

// nullopt when the iteration count or key length is zero or out of range.
std::optional<Bytes> PBKDF2HMACSHA1(ByteView password, ByteView salt, unsigned iterations,
                                    std::size_t keyLength);
std::optional<Bytes> PBKDF2HMACSHA256(ByteView password, ByteView salt, unsigned iterations,
                                      std::size_t keyLength);

}  // namespace pf

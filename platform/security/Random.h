// Cryptographically secure random bytes, straight from the kernel (getrandom).
// There is deliberately no fallback: when the kernel cannot deliver, the call fails.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "platform/foundation/Error.h"
#include "platform/security/Bytes.h"

namespace pf {

// Fills the whole buffer or fails (a POSIX error); a failure leaves the buffer zeroed.
bool fillRandomBytes(std::span<std::uint8_t> buffer, Error* error = nullptr);

std::optional<Bytes> randomBytes(std::size_t length, Error* error = nullptr);

}  // namespace pf

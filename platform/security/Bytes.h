// Byte buffers as the security layer takes and returns them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pf {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a UTF-8 string, without copying.
inline ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Compares in time that depends only on the length, so that a digest or MAC check
// tells an attacker nothing about where the first difference lies.
bool constantTimeEquals(ByteView a, ByteView b);

// Overwrites key material in a way the compiler may not drop.
void secureErase(std::span<std::uint8_t> bytes);

}  // namespace pf

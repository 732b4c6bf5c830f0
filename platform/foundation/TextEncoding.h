// Decoding text received in a named character set (an HTTP "charset", an IANA name) to UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf {

// `bytes` in the character set `charset`, as UTF-8; UTF-8 input is returned unchanged.
// nullopt when ICU knows no such character set or the conversion fails.
std::optional<std::string> decodeText(std::string_view bytes, std::string_view charset);

}  // namespace pf

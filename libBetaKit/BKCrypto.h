// BKCrypto: the kit's one digest, SHA-1 of text as lower-case hexadecimal.
#pragma once

#include <optional>
#include <string>

class BKCrypto {
  public:
    // 40 lower-case hexadecimal digits of the UTF-8 bytes; nothing hashes as the empty string.
    static std::string sha1(const std::optional<std::string>& text);
};

// UTF-8 well-formedness as the Unicode Standard's table defines it, shared by both JSON coders.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes one code point at `p` (n bytes available). Answers its length (1 to 4) when
// well-formed; 0 when the sequence is cut off by the end; otherwise minus the length of the
// ill-formed prefix to skip (at least 1).
int BKDecodeUTF8(const uint8_t* p, size_t n, uint32_t* codePoint);

// U+FDD0 to U+FDEF and every code point ending in FFFE or FFFF.
inline bool BKIsNoncharacter(uint32_t cp) {
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// Writes `cp` as UTF-8 to `out` (room for 4 bytes); answers the length.
size_t BKEncodeUTF8(uint32_t cp, uint8_t* out);

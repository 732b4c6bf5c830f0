// UTF-8 decoding by the well-formedness table and encoding.
#include "libBetaKit/BKUTF8.h"

// Converts between UTF-8 bytes and code points, one at a time. The decoder takes the length from
// the lead byte and narrows the second byte's range after E0, ED, F0 and F4, which shuts out
// overlong forms, surrogates and values above 0x10FFFF. It reads the first byte unconditionally,
// so n must be at least 1, and it sets the code point only on success.
int BKDecodeUTF8(const uint8_t* p, size_t n, uint32_t* codePoint) {
    uint8_t lead = p[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    int length;
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    // Keeps the lead's payload bits: for length 3 the mask is 0x0F, so 0xE2 gives 2.
    uint32_t cp = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= n) {
            return 0;
        }
        uint8_t b = p[i];
        bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) {
            // The offending byte is not counted, as it may start a character: E2 82 41 answers -2,
            // and decoding resumes at 41.
            return -i;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    *codePoint = cp;
    return length;
}

size_t BKEncodeUTF8(uint32_t cp, uint8_t* out) {
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    // 0x20AC becomes E2 82 AC.
    if (cp < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

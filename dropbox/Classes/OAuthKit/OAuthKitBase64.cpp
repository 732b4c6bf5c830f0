// Base64 encoding with line breaks for OAuth signatures.
#include "dropbox/Classes/OAuthKit/OAuthKitBase64.h"

namespace {

// Encodes bytes three at a time into four characters through one 24-bit group, padding a short
// last group. Callers size the buffer with the length function, which the encoder uses itself for
// its capacity check, so the two must change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kQuadsPerLine = 18;

}  // namespace

size_t OAuthKitBase64EncodedLength(size_t length) {
    // Rounds up to whole groups: 20 bytes give 7 groups and 28 characters, while 54 bytes give 18
    // groups and 72 + 2 = 74.
    size_t quads = (length + 2) / 3;
    return 4 * quads + 2 * (quads / kQuadsPerLine);
}

bool OAuthKitBase64Encode(const uint8_t* input, size_t length, char* output, size_t* outputLength) {
    size_t needed = OAuthKitBase64EncodedLength(length);
    // Null buffers are accepted for empty input, which succeeds with a count of 0.
    if (!outputLength || *outputLength < needed || (length > 0 && (!input || !output))) {
        return false;
    }
    size_t out = 0;
    size_t quads = 0;
    for (size_t i = 0; i < length; i += 3) {
        size_t left = length - i;
        uint32_t group = static_cast<uint32_t>(input[i]) << 16;
        if (left > 1) {
            group |= static_cast<uint32_t>(input[i + 1]) << 8;
        }
        if (left > 2) {
            group |= input[i + 2];
        }
        output[out++] = kAlphabet[(group >> 18) & 63];
        output[out++] = kAlphabet[(group >> 12) & 63];
        output[out++] = left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        output[out++] = left > 2 ? kAlphabet[group & 63] : '=';
        // A full last line gets its break too, as the length formula counts it.
        if (++quads % kQuadsPerLine == 0) {
            output[out++] = '\r';
            output[out++] = '\n';
        }
    }
    *outputLength = out;
    return true;
}

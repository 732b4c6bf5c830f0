// The kit's base64 decoder.
#include "libBetaKit/BKDecodeBase64.h"

#include <array>
#include <string>

namespace {

// Decodes base64 through a lookup table built at compile time. Characters of the alphabet and "="
// are gathered in groups of four, and each group yields up to three bytes.
constexpr std::array<int8_t, 256> makeTable() {
    std::array<int8_t, 256> table{};
    // -1 marks characters outside the alphabet; 0 would not do, being the value of "A".
    table.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int8_t i = 0; i < 64; ++i) {
        table[static_cast<uint8_t>(alphabet[i])] = i;
    }
    return table;
}

constexpr std::array<int8_t, 256> kValues = makeTable();

}  // namespace

int64_t BKDecodeBase64(std::string_view text, uint8_t* buffer, size_t size) {
    std::string copy(text);
    copy += "====";  // the end always closes a group
    size_t written = 0;
    char group[4];
    int filled = 0;
    for (char c : copy) {
        if (kValues[static_cast<uint8_t>(c)] < 0 && c != '=') {
            continue;
        }
        group[filled++] = c;
        if (filled < 4) {
            continue;
        }
        filled = 0;
        int significant = 0;
        while (significant < 4 && group[significant] != '=') {
            ++significant;
        }
        for (int k = significant; k < 4; ++k) {
            if (group[k] != '=') {
                return static_cast<int64_t>(written);  // padding inside the text ends it
            }
        }
        // Each group gives one byte fewer than its significant characters: "TWE=" has three and
        // gives the two bytes of "Ma".
        size_t bytes = significant > 0 ? static_cast<size_t>(significant - 1) : 0;
        // written never exceeds size, so the subtraction cannot wrap. Bytes of earlier groups stay
        // in the buffer on -1.
        if (bytes > size - written) {
            return -1;
        }
        uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) {
            bits = bits << 6 | (k < significant ? kValues[static_cast<uint8_t>(group[k])] : 0);
        }
        for (size_t k = 0; k < bytes; ++k) {
            // The shifts are 16, 8 and 0: "TWFu" packs to 0x4D616E and comes out as "Man".
            buffer[written++] = static_cast<uint8_t>(bits >> (16 - 8 * k));
        }
        if (bytes < 3) {
            break;
        }
    }
    return static_cast<int64_t>(written);
}

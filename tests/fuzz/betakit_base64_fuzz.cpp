// The beta kit's base64 decoder on arbitrary text and buffer sizes: it never writes past the
// buffer, answers -1 or a count within it, and decodes the same with or without line breaks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libBetaKit/BKDecodeBase64.h"
#include "tests/fuzz/FuzzRequire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    size_t capacity = (size_t{data[0]} << 8 | data[1]) % 4096;
    std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    // Exactly `capacity` bytes on the heap, so the sanitizer sees any write past them.
    std::vector<uint8_t> buffer(capacity);
    int64_t written = BKDecodeBase64(text, buffer.data(), capacity);
    FUZZ_REQUIRE(written == -1 || (written >= 0 && static_cast<size_t>(written) <= capacity));

    std::string wrapped;
    for (size_t i = 0; i < text.size(); ++i) {
        wrapped += text[i];
        if (i % 5 == 4) {
            wrapped += "\r\n";
        }
    }
    std::vector<uint8_t> again(capacity);
    FUZZ_REQUIRE(BKDecodeBase64(wrapped, again.data(), capacity) == written);
    if (written > 0) {
        FUZZ_REQUIRE(std::equal(buffer.begin(), buffer.begin() + written, again.begin()));
    }
    return 0;
}

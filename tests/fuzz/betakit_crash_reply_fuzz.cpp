// The crash-time reply scanner over any split of a reply into reads: the same verdict as a
// scan of the whole reply at once, and the verdict a plain reading of the reply gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzRequire.h"
#include "libBetaKit/BKCrashReplyScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose the read sizes; the rest is the reply.
    uint8_t step = data[0], spread = data[1];
    std::string_view reply(reinterpret_cast<const char*>(data + 2), size - 2);

    BKCrashReplyScanner whole;
    whole.feed(reply.data(), reply.size());

    BKCrashReplyScanner pieces;
    size_t at = 0;
    for (unsigned i = 0; at < reply.size() && !pieces.ended(); ++i) {
        size_t length = 1 + (step + i * spread) % 17;
        length = length < reply.size() - at ? length : reply.size() - at;
        pieces.feed(reply.data() + at, length);
        at += length;
    }
    FUZZ_REQUIRE(whole.ended() == pieces.ended());
    FUZZ_REQUIRE(whole.accepted() == pieces.accepted());

    size_t lineEnd = reply.find_first_of(std::string_view("\r\n\0", 3));
    std::string_view line = reply.substr(0, lineEnd);
    bool ok = line == "HTTP/1.1 200 OK" || line == "HTTP/1.0 200 OK";
    FUZZ_REQUIRE(whole.accepted() == ok);
    FUZZ_REQUIRE(whole.ended() == (reply.find("\r\n\r\n") != std::string_view::npos));
    return 0;
}

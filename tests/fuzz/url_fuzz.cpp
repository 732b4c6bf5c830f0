// URLs from arbitrary text: parsing and resolving never crash, and a parsed URL's text parses
// back to the same URL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/URL.h"
#include "tests/fuzz/FuzzRequire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const pf::URL base = *pf::URL::parse("https://example.org/a/b/c?q=1#f");
    base.resolve(text);
    std::optional<pf::URL> url = pf::URL::parse(text);
    if (!url) {
        return 0;
    }
    std::optional<pf::URL> again = pf::URL::parse(url->absoluteString());
    FUZZ_REQUIRE(again);
    FUZZ_REQUIRE(again->absoluteString() == url->absoluteString());
    url->host();
    url->port();
    url->path();
    url->pathComponents();
    url->queryItems();
    url->deletingLastPathComponent().appendingPathComponent("x y").deletingPathExtension();
    return 0;
}

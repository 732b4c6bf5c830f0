// Property lists (XML, binary, old-style text) from arbitrary bytes: reading never crashes,
// and what reads is written in both forms; the binary form reads back and writes the same bytes
// again (bytes, not values: NaN never equals itself).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/PropertyList.h"
#include "tests/fuzz/FuzzRequire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<pf::Value> value = pf::PropertyList::read(bytes);
    if (!value) {
        return 0;
    }
    if (std::optional<pf::Value::Data> binary = pf::PropertyList::writeBinary(*value)) {
        std::optional<pf::Value> again = pf::PropertyList::read(*binary);
        FUZZ_REQUIRE(again);
        FUZZ_REQUIRE(pf::PropertyList::writeBinary(*again) == binary);
    }
    if (std::optional<std::string> xml = pf::PropertyList::writeXML(*value)) {
        FUZZ_REQUIRE(pf::PropertyList::read(*xml));
    }
    return 0;
}

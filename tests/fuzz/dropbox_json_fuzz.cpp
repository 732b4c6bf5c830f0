// The storage client's JSON parser on arbitrary bytes: no crash, no hang, and whatever it
// accepts is written back to text that parses to the same value and is written identically.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dropbox/Classes/JSON/DBJsonParser.h"
#include "dropbox/Classes/JSON/DBJsonWriter.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    DBJsonParser parser;
    parser.setMaxDepth(size % 2 ? 0 : 512);
    auto value = parser.fragmentWithString(text);
    if (!value) {
        require(!parser.errorTrace().empty());
        return 0;
    }
    require(parser.errorTrace().empty());
    // Readings are defined for every number.
    if (const DBJsonNumber* number = value->number()) {
        (void)number->int64Value();
        (void)number->doubleValue();
    }

    DBJsonWriter writer;
    writer.setMaxDepth(0);
    writer.setHumanReadable(size % 3 == 0);
    writer.setSortKeys(size % 5 == 0);
    auto written = writer.stringWithFragment(*value);
    require(written.has_value());
    auto again = parser.fragmentWithString(*written);
    require(again.has_value() && *again == *value);
    require(writer.stringWithFragment(*again) == written);
    return 0;
}

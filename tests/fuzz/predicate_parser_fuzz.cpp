// Predicate format strings from arbitrary bytes: parsing never crashes, and what parses is
// written back as a format that parses to the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/coredata/Predicate.h"
#include "platform/foundation/Value.h"
#include "tests/fuzz/FuzzRequire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view format(reinterpret_cast<const char*>(data), size);
    std::vector<pf::Value> arguments = {pf::Value(std::string("title")), pf::Value(int64_t{3}),
                                        pf::Value(std::string("count"))};
    pf::PredicatePtr predicate = pf::Predicate::parse(format, arguments);
    if (!predicate) {
        return 0;
    }
    std::string written = predicate->format();
    pf::PredicatePtr again = pf::Predicate::parse(written);
    if (!again) {
        std::fprintf(stderr, "written as: %s\n", written.c_str());
    }
    FUZZ_REQUIRE(again);
    FUZZ_REQUIRE(again->format() == written);
    pf::Value::Dictionary object;
    object["title"] = pf::Value(std::string("Morning"));
    object["count"] = pf::Value(int64_t{3});
    predicate->evaluate(pf::Value(object));
    return 0;
}

// Settings replies and cache files from arbitrary bytes: parsing never crashes, and settings
// that parse with a "validUntil" survive the binary cache.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kits/crash/CRKSettings.h"
#include "platform/foundation/PropertyList.h"
#include "tests/fuzz/FuzzRequire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    crashkit::CRKSettings settings("key", "com.vorlin.journal", "1", std::nullopt,
                                   "/nonexistent/crash-fuzz");
    std::string bytes(reinterpret_cast<const char*>(data), size);
    settings.parsedData(bytes, false);
    auto result = settings.parsedData(bytes, true);
    if (!result)
        return 0;
    pf::Value value(*result);
    bool cacheable = value["validUntil"].date() && !value["identifier"].string() &&
                     !(value["error"].string() && !value["error"].string()->empty());
    if (!cacheable)
        return 0;
    if (auto cached = pf::PropertyList::writeBinary(value)) {
        std::string file(cached->begin(), cached->end());
        FUZZ_REQUIRE(settings.parsedData(file, true));
    }
    return 0;
}

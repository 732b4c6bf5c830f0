// Exif segments from arbitrary bytes: reading never crashes, and properties read from a JPEG
// can be written back into it and read again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/graphics/ExifMetadata.h"
#include "tests/fuzz/FuzzRequire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> jpeg(data, size);
    std::optional<long> orientation = pf::ExifMetadata::orientation(jpeg);
    FUZZ_REQUIRE(!orientation || (*orientation >= 1 && *orientation <= 8));
    pf::Value::Dictionary properties = pf::ExifMetadata::properties(jpeg);
    if (std::optional<pf::Value::Data> rewritten =
            pf::ExifMetadata::replacingProperties(jpeg, properties)) {
        pf::ExifMetadata::properties(*rewritten);
    }
    return 0;
}

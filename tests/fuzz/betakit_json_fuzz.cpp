// The beta kit's JSON reader on arbitrary bytes under every option set, then a round trip:
// whatever it accepts must encode, and the encoding must read back as an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "libBetaKit/BetaKitJKSerializer.h"
#include "libBetaKit/BetaKitJSONDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    uint32_t parseOptions = data[0] & 15;
    uint32_t serializeOptions = ((data[0] >> 4) & 3) | ((data[0] & 64) ? 16 : 0);
    const char* json = reinterpret_cast<const char*>(data + 1);
    BetaKitJSONDecoder decoder(parseOptions);
    BKValue value = (data[0] & 128) ? decoder.mutableObjectWithUTF8String(json, size - 1)
                                    : decoder.objectWithUTF8String(json, size - 1);
    if (!value) {
        return 0;
    }
    // A second parse through the warm cache gives the same value.
    if (!(decoder.objectWithUTF8String(json, size - 1) == value)) {
        std::abort();
    }
    auto encoded = BetaKitJKSerializer::serializeObject(value, serializeOptions, 2, {}, nullptr);
    if (!encoded) {
        std::abort();
    }
    BKValue again = BetaKitJSONDecoder().objectWithString(*encoded);
    if (!again || !(again == value)) {
        std::abort();
    }
    return 0;
}

// The fake collector's reader over arbitrary request records: it refuses what it cannot read
// and never reads past the body. Each input is tried as it is and with a correct checksum, so
// that mutations reach the records behind the trailer check.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fakes/AnalyticsCollector.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check(const std::string& body) {
    std::string why;
    std::optional<vltest::CollectedEnvelope> envelope =
        vltest::AnalyticsCollector::decode(body, &why);
    require(envelope || !why.empty());
    if (envelope) {
        require(body.size() >= 4);
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                          static_cast<uInt>(body.size() - 4));
        require(envelope->checksum == crc);
        for (const vltest::CollectedSession& session : envelope->sessions) {
            require(session.eventNames.size() == session.events);
            require(session.errorList.size() == session.errors);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    check(body);
    if (size >= 4) {
        uLong crc = crc32(0L, data, static_cast<uInt>(size - 4));
        for (int i = 0; i < 4; ++i) {
            body[size - 4 + i] = static_cast<char>(crc >> (24 - 8 * i));
        }
        check(body);
    }
    return 0;
}

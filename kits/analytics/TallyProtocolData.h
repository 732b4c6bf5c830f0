// TallyProtocolData: the analytics protocol's one encoder. Appends values to a caller's byte
// buffer in network byte order, plus the millisecond intervals and the string cut it uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"

class TallyProtocolData {
  public:
    using Buffer = std::vector<uint8_t>;

    static void appendBoolean(bool value, Buffer& data);
    static void appendByte(int value, Buffer& data);  // the low 8 bits
    static void appendUshort(uint16_t value, Buffer& data);
    static void appendInt(int32_t value, Buffer& data);
    static void appendLong(int64_t value, Buffer& data);
    static void appendFloat(float value, Buffer& data);
    static void appendDouble(double value, Buffer& data);
    // Signed milliseconds since 1970-01-01 00:00:00 UTC.
    static void appendTimestamp(pf::Date date, Buffer& data);
    // A 16-bit byte count, then the UTF-8 bytes of the text cut to 255 UTF-16 units.
    static void appendString(std::string_view text, Buffer& data);
    // The length modulo 65536, then every byte.
    static void appendShortData(std::span<const uint8_t> bytes, Buffer& data);
    // The length modulo 256, then that many bytes.
    static void appendTinyData(std::span<const uint8_t> bytes, Buffer& data);

    // Milliseconds from `from` to `to`, truncated toward zero; 0 when either is absent.
    static int64_t timeIntervalFrom(std::optional<pf::Date> from, std::optional<pf::Date> to);
    // Milliseconds since 1970, truncated toward zero.
    static int64_t millisecondsSince1970(pf::Date date);
    // The text itself below 256 UTF-16 units, else its first 255. A surrogate pair cut in half
    // loses its first half too, so the result is always valid UTF-8.
    static std::string limitStringLength(std::string_view text);

    static constexpr size_t kMaxStringUnits = 255;
};

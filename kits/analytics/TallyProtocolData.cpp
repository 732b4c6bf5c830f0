// Big-endian appends and the protocol's interval and string rules.
#include "kits/analytics/TallyProtocolData.h"

#include <bit>
#include <cmath>
#include <limits>

#include "platform/foundation/UTF16.h"

namespace {

// Builds the binary protocol by appending to a caller's buffer, most significant byte first.
// Integers go straight through one template, floating-point values go through it as their bit
// patterns, and strings are cut to a limit and prefixed with a length. Times are first brought to
// whole microseconds and only then divided down to milliseconds.
template <typename T>
void appendBigEndian(T value, TallyProtocolData::Buffer& data) {
    // Unsigned bits are shifted from the top byte down, so a 32-bit -2 is written as FF FF FF FE.
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (int shift = (sizeof(T) - 1) * 8; shift >= 0; shift -= 8) {
        data.push_back(static_cast<uint8_t>(bits >> shift));
    }
}

// Whole microseconds since the reference date. Dates are doubles, so a time made from whole
// milliseconds can come back a hair short of them; rounding to the microsecond first keeps
// the millisecond truncation from losing one.
int64_t microsecondsSinceReferenceDate(pf::Date date) {
    long double micros =
        std::round(static_cast<long double>(date.timeIntervalSinceReferenceDate()) * 1000000.0L);
    constexpr long double kLimit = 4.0e18L;  // so that a difference of two fits too
    // NaN has to be caught first: it fails both comparisons below, and converting it to an integer
    // is undefined.
    if (std::isnan(micros)) {
        return 0;
    }
    // Infinities and far-off dates are clamped. Two opposite limits differ by 8.0e18, which is
    // still below the int64_t maximum of about 9.22e18.
    if (micros > kLimit || micros < -kLimit) {
        return micros > 0 ? static_cast<int64_t>(kLimit) : -static_cast<int64_t>(kLimit);
    }
    return static_cast<int64_t>(micros);
}

constexpr int64_t kReferenceDateMicroseconds = 978307200LL * 1000000;

}  // namespace

void TallyProtocolData::appendBoolean(bool value, Buffer& data) {
    data.push_back(value ? 1 : 0);
}

void TallyProtocolData::appendByte(int value, Buffer& data) {
    // Only the low eight bits are kept: 300 becomes 44 and -1 becomes 255.
    data.push_back(static_cast<uint8_t>(value & 0xFF));
}

void TallyProtocolData::appendUshort(uint16_t value, Buffer& data) {
    appendBigEndian(value, data);
}

void TallyProtocolData::appendInt(int32_t value, Buffer& data) {
    appendBigEndian(value, data);
}

void TallyProtocolData::appendLong(int64_t value, Buffer& data) {
    appendBigEndian(value, data);
}

void TallyProtocolData::appendFloat(float value, Buffer& data) {
    // The bit pattern is sent, not a rounded number: 1.0f becomes 3F 80 00 00.
    appendBigEndian(std::bit_cast<uint32_t>(value), data);
}

void TallyProtocolData::appendDouble(double value, Buffer& data) {
    appendBigEndian(std::bit_cast<uint64_t>(value), data);
}

void TallyProtocolData::appendTimestamp(pf::Date date, Buffer& data) {
    appendLong(millisecondsSince1970(date), data);
}

void TallyProtocolData::appendString(std::string_view text, Buffer& data) {
    std::string cut = limitStringLength(text);
    // The prefix counts UTF-8 bytes, whereas the limit counts UTF-16 units: "é" is one unit but
    // gives a length of 2.
    appendUshort(static_cast<uint16_t>(cut.size()), data);
    data.insert(data.end(), cut.begin(), cut.end());
}

void TallyProtocolData::appendShortData(std::span<const uint8_t> bytes, Buffer& data) {
    appendUshort(static_cast<uint16_t>(bytes.size() & 0xFFFF), data);
    data.insert(data.end(), bytes.begin(), bytes.end());
}

void TallyProtocolData::appendTinyData(std::span<const uint8_t> bytes, Buffer& data) {
    // The prefix and the copy use the same reduced length so that they agree: 300 bytes give a
    // length of 44 and the first 44 bytes.
    size_t length = bytes.size() & 0xFF;
    data.push_back(static_cast<uint8_t>(length));
    data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
}

int64_t TallyProtocolData::millisecondsSince1970(pf::Date date) {
    return (microsecondsSinceReferenceDate(date) + kReferenceDateMicroseconds) / 1000;
}

int64_t TallyProtocolData::timeIntervalFrom(std::optional<pf::Date> from,
                                            std::optional<pf::Date> to) {
    if (!from || !to) {
        return 0;
    }
    // Subtracts before dividing, so only the difference is truncated: from 0.0006 s to 1.0004 s is
    // 999800 microseconds, hence 999 ms. The result is negative when `to` is earlier.
    return (microsecondsSinceReferenceDate(*to) - microsecondsSinceReferenceDate(*from)) / 1000;
}

std::string TallyProtocolData::limitStringLength(std::string_view text) {
    std::u16string units = pf::UTF16::fromUTF8(text);
    // Text within the limit is returned byte for byte, without the trip through UTF-16.
    if (units.size() <= kMaxStringUnits) {
        return std::string(text);
    }
    units.resize(kMaxStringUnits);
    if ((units.back() & 0xFC00) == 0xD800) {
        units.pop_back();  // the first half of a pair whose second half was cut off
    }
    return pf::UTF16::toUTF8(units);
}

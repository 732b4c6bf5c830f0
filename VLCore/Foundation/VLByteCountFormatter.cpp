/*
 * Turns a count into text by dividing it by the unit base until it drops below it; the number of
 * divisions then picks both the unit letter and the precision. Integer counts and property-list
 * numbers share this one path.
 */
#include "VLCore/Foundation/VLByteCountFormatter.h"

#include "platform/foundation/NumberFormatter.h"

std::string VLByteCountFormatter::stringFromByteCount(int64_t byteCount, int countStyle) {
    // This platform has no byte-count formatter of its own: always the fallback.
    VLByteCountFormatter formatter;
    formatter.setCountStyle(countStyle);
    return formatter.stringFromByteCount(byteCount);
}

std::string VLByteCountFormatter::stringFromByteCount(int64_t byteCount) const {
    return format(static_cast<double>(byteCount));
}

std::optional<std::string> VLByteCountFormatter::stringForObjectValue(
    const pf::Value& value) const {
    std::optional<double> number = value.number();
    if (!number) {
        return std::nullopt;
    }
    return format(*number);
}

std::string VLByteCountFormatter::format(double value) const {
    const double base = useDecimalStyle() ? 1000.0 : 1024.0;
    int divisions = 0;
    // The limit of 8 matches the eight unit letters. An int64_t count stops at E; only larger
    // reals reach Z or Y.
    while (value >= base && divisions < 8) {
        value /= base;
        ++divisions;
    }
    int fractionDigits;
    switch (divisions) {
        case 0:
            fractionDigits = 2;
            break;
        case 1:
            // With base 1024, 1536 shows as 1.5 KB but 15700, about 15.3, as 15 KB.
            fractionDigits = value < 10 ? 1 : 0;
            break;
        case 2:
            fractionDigits = 1;
            break;
        default:
            fractionDigits = 2;
    }
    pf::NumberFormatter number;
    // No forced decimals: 2048 reads "2 KB", not "2.0 KB".
    number.setMinimumFractionDigits(0);
    number.setMaximumFractionDigits(fractionDigits);
    // Below the base the unit slot holds no letter: "1023 B".
    std::string unit = divisions == 0 ? "B" : std::string(1, "KMGTPEZY"[divisions - 1]) + "B";
    return number.string(value) + " " + unit;
}

// ServiceText: locale-independent number formatting through std::to_chars.
#include "capture/ServiceText.h"

#include <charconv>
#include <cmath>

namespace ServiceText {

namespace {

// Any latitude or longitude fits the buffer easily: "-180.000000" takes 11 characters. A value too
// long for it in fixed notation, such as 1e300, comes out as "0".
std::string fixed(double value, int decimals) {
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

}  // namespace

std::string coordinates(double latitude, double longitude) {
    return fixed(latitude, 6) + "," + fixed(longitude, 6);
}

std::optional<std::string> numberText(const pf::Value& value) {
    if (const std::string* text = value.string()) {
        return *text;
    }
    if (std::optional<int64_t> integer = value.integer()) {
        return std::to_string(*integer);
    }
    std::optional<double> real = value.real();
    if (!real || !std::isfinite(*real)) {
        return std::nullopt;
    }
    // Without a precision, std::to_chars writes the shortest text that reads back as the same
    // double, so 21.5 gives "21.5". Such a text fits 64 characters.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, *real);
    return std::string(buffer, result.ptr);
}

}  // namespace ServiceText

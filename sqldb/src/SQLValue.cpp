/*
 * Converts a stored value to an integer, a double or text by switching on the type it holds,
 * leaving the value itself unchanged. Null reads as 0 or empty text, and a blob as 0 in the
 * numeric reads.
 */
#include "sqldb/src/SQLValue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Text of a double the way SQLite writes it: 15 significant digits, ".0" on whole numbers.
std::string textOfDouble(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text(buffer);
    // "%.15g" prints 3.0 as "3", which becomes "3.0" here; "0.5" and "1e+20" already look like
    // reals. Infinity and NaN stay as printed.
    if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace

std::int64_t SQLValue::integerValue() const {
    switch (type()) {
        case Type::Integer:
            return std::get<std::int64_t>(value_);
        case Type::Real:
            return static_cast<std::int64_t>(std::get<double>(value_));
        case Type::Text:
            // Parsing stops at the first character that doesn't fit: "12abc" gives 12 and "abc"
            // gives 0. Numbers out of range stop at the 64-bit limits.
            return std::strtoll(std::get<std::string>(value_).c_str(), nullptr, 10);
        default:
            return 0;
    }
}

double SQLValue::doubleValue() const {
    switch (type()) {
        case Type::Integer:
            return static_cast<double>(std::get<std::int64_t>(value_));
        case Type::Real:
            return std::get<double>(value_);
        case Type::Text:
            return std::strtod(std::get<std::string>(value_).c_str(), nullptr);
        default:
            return 0;
    }
}

std::string SQLValue::textValue() const {
    switch (type()) {
        case Type::Integer:
            return std::to_string(std::get<std::int64_t>(value_));
        case Type::Real:
            return textOfDouble(std::get<double>(value_));
        case Type::Text:
            return std::get<std::string>(value_);
        case Type::Blob: {
            const Blob& blob = std::get<Blob>(value_);
            // Bytes are copied one for one, zeros included, with no check that they form UTF-8.
            return std::string(blob.begin(), blob.end());
        }
        default:
            return {};
    }
}

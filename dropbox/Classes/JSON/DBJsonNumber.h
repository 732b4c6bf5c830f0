// DBJsonNumber: a JSON number kept as its exact decimal text, with defined 64-bit integer
// and double readings for values of any size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class DBJsonNumber {
  public:
    // `text` must match the JSON number grammar; the parser and the factories below ensure it.
    explicit DBJsonNumber(std::string text) : text_(std::move(text)) {}
    static DBJsonNumber fromInteger(int64_t value);
    // Shortest text that reads back to `value`; `value` must be finite.
    static DBJsonNumber fromDouble(double value);

    const std::string& text() const { return text_; }

    // The value truncated toward zero; beyond the 64-bit range it is clamped to
    // INT64_MIN / INT64_MAX.
    int64_t int64Value() const;
    // The nearest double; beyond the double range it is clamped to -DBL_MAX / DBL_MAX and
    // below the smallest subnormal it reads as zero (keeping the sign).
    double doubleValue() const;

    // Equal when the numbers are the same value, whatever their spelling ("1.0" and "1e0").
    friend bool operator==(const DBJsonNumber& a, const DBJsonNumber& b);

  private:
    std::string text_;
};

// Whether `text` is a JSON number whose exponent fits in 32 bits, the range in which number
// readings are defined.
bool DBJsonNumberTextIsValid(std::string_view text);

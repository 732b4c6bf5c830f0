// DBJsonNumber: a JSON number kept as its exact decimal text, with defined 64-bit integer
// and double readings for values of any size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class DBJsonNumber {
  public:
    // The first byte of a DBJsonNumber, which a DBJsonValue holding one shares as its kind.
    static constexpr uint8_t kTag = 2;

    // `text` must match the JSON number grammar; the parser and the factories below ensure it.
    explicit DBJsonNumber(std::string_view text);
    static DBJsonNumber fromInteger(int64_t value);
    // Shortest text that reads back to `value`; `value` must be finite.
    static DBJsonNumber fromDouble(double value);

    DBJsonNumber(const DBJsonNumber& other) : DBJsonNumber(other.text()) {}
    DBJsonNumber(DBJsonNumber&& other) noexcept;
    DBJsonNumber& operator=(const DBJsonNumber& other);
    DBJsonNumber& operator=(DBJsonNumber&& other) noexcept;
    ~DBJsonNumber();

    std::string_view text() const;

    // The value truncated toward zero; beyond the 64-bit range it is clamped to
    // INT64_MIN / INT64_MAX.
    int64_t int64Value() const;
    // The nearest double; beyond the double range it is clamped to -DBL_MAX / DBL_MAX and
    // below the smallest subnormal it reads as zero (keeping the sign).
    double doubleValue() const;

    // Equal when the numbers are the same value, whatever their spelling ("1.0" and "1e0").
    friend bool operator==(const DBJsonNumber& a, const DBJsonNumber& b);

  private:
    // Texts up to kInline bytes (nearly every number) live in place; longer ones in a heap
    // block of their length and bytes, whose address sits at kPointerAt.
    static constexpr uint8_t kInline = 14;
    static constexpr uint8_t kBoxed = 0xff;
    static constexpr size_t kPointerAt = 6;

    char* boxed() const;

    // Never read here: a DBJsonValue holding this number reads it as its kind.
    [[maybe_unused]] uint8_t tag_ = kTag;
    uint8_t length_ = 0;
    char bytes_[kInline] = {};
};
static_assert(sizeof(DBJsonNumber) == 16);

// Whether `text` is a JSON number whose exponent fits in 32 bits, the range in which number
// readings are defined.
bool DBJsonNumberTextIsValid(std::string_view text);

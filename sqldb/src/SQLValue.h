// SQLValue: one value bound to a statement parameter or read from a result column
// (null, 64-bit integer, double, UTF-8 text or blob).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"

class SQLValue {
  public:
    using Blob = std::vector<std::uint8_t>;
    enum class Type { Null, Integer, Real, Text, Blob };

    SQLValue() = default;
    SQLValue(std::nullptr_t) {}
    SQLValue(std::nullopt_t) {}
    // Booleans bind as 0 or 1.
    SQLValue(bool value) : value_(std::int64_t{value ? 1 : 0}) {}
    // Every integer binds as a 64-bit integer; an unsigned value above INT64_MAX wraps.
    template <std::integral T>
    requires(!std::same_as<T, bool>) SQLValue(T value) : value_(static_cast<std::int64_t>(value)) {}
    SQLValue(double value) : value_(value) {}
    SQLValue(float value) : value_(static_cast<double>(value)) {}
    // A null C string binds null.
    SQLValue(const char* text) {
        if (text != nullptr) {
            value_ = std::string(text);
        }
    }
    SQLValue(char* text) : SQLValue(static_cast<const char*>(text)) {}
    // Other pointers would silently bind as a boolean.
    template <typename T>
    SQLValue(T*) = delete;
    SQLValue(std::string text) : value_(std::move(text)) {}
    SQLValue(std::string_view text) : value_(std::string(text)) {}
    SQLValue(Blob blob) : value_(std::move(blob)) {}
    // Dates bind as seconds since 1970-01-01 UTC.
    SQLValue(pf::Date date) : value_(date.unixTime()) {}
    template <typename T>
    requires std::constructible_from<SQLValue, const T&> SQLValue(const std::optional<T>& value) {
        if (value) {
            *this = SQLValue(*value);
        }
    }

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isNull() const { return type() == Type::Null; }

    // Typed reads; a value of another type converts the way SQLite would.
    std::int64_t integerValue() const;
    double doubleValue() const;
    std::string textValue() const;
    const Blob* blobValue() const { return std::get_if<Blob>(&value_); }

    friend bool operator==(const SQLValue&, const SQLValue&) = default;

  private:
    std::variant<std::monostate, std::int64_t, double, std::string, Blob> value_;
};

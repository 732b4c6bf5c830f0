// pf::Value: a property-list value (null, bool, integer, real, string, data, date, array,
// dictionary, and the UID references of keyed archives) with value semantics: copies are deep
// and equality compares contents.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"

namespace pf {

class Value {
  public:
    using Data = std::vector<uint8_t>;
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;
    // A reference to an object of a keyed archive: its index in the archive's object table.
    struct Uid {
        uint64_t index = 0;
        friend bool operator==(Uid, Uid) = default;
    };

    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary, Uid };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : storage_(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T i) : storage_(static_cast<int64_t>(i)) {}
    template <std::floating_point T>
    Value(T r) : storage_(static_cast<double>(r)) {}
    Value(const char* s) {
        if (s) {
            storage_ = std::string(s);
        }
    }
    Value(std::string s) : storage_(std::move(s)) {}
    Value(std::string_view s) : storage_(std::string(s)) {}
    Value(Data d) : storage_(std::move(d)) {}
    Value(Date d) : storage_(d) {}
    Value(Array a) : storage_(std::move(a)) {}
    Value(Dictionary d) : storage_(std::move(d)) {}
    Value(Uid u) : storage_(u) {}

    Type type() const { return static_cast<Type>(storage_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const { return type() == Type::Integer || type() == Type::Real; }

    // Typed reads: nullopt / nullptr when the value has another type.
    std::optional<bool> boolean() const { return read<bool>(); }
    std::optional<int64_t> integer() const { return read<int64_t>(); }
    std::optional<double> real() const { return read<double>(); }
    // An integer or a real, as a double.
    std::optional<double> number() const {
        if (auto i = integer()) {
            return static_cast<double>(*i);
        }
        return real();
    }
    std::optional<Date> date() const { return read<Date>(); }
    std::optional<Uid> uid() const { return read<Uid>(); }
    const std::string* string() const { return std::get_if<std::string>(&storage_); }
    const Data* data() const { return std::get_if<Data>(&storage_); }
    const Array* array() const { return std::get_if<Array>(&storage_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&storage_); }
    Array* array() { return std::get_if<Array>(&storage_); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&storage_); }

    // The value under `key` of a dictionary; nullptr when absent or not a dictionary.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // The same, with a shared null value for the absent case, so lookups chain:
    // entry["Location"]["Latitude"].number().
    const Value& operator[](std::string_view key) const;

    // Stores `value` under `key`; a null value becomes an empty dictionary first.
    // Setting a key on any other type is a programming error.
    Value& set(std::string key, Value value);
    // Removes `key` from a dictionary; returns whether it was there.
    bool erase(std::string_view key);
    // Appends to an array; a null value becomes an empty array first.
    Value& append(Value value);

    // Number of elements of an array or dictionary, 0 otherwise.
    size_t size() const;

    // A readable rendering for logs and test failures (not a file format).
    std::string debugDescription() const;

    friend bool operator==(const Value& a, const Value& b) { return a.storage_ == b.storage_; }

  private:
    template <typename T>
    std::optional<T> read() const {
        if (const T* p = std::get_if<T>(&storage_)) {
            return *p;
        }
        return std::nullopt;
    }

    std::variant<std::monostate, bool, int64_t, double, std::string, Data, Date, Array, Dictionary,
                 Uid>
        storage_;
};

std::ostream& operator<<(std::ostream& os, const Value& value);

}  // namespace pf

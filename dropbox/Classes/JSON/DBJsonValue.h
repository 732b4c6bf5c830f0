// DBJsonValue: a parsed JSON value (null, boolean, number as exact decimal text, string,
// array, object) with the readings the storage client's records need. DBJsonObject keeps
// its members in insertion order; a repeated key replaces the earlier value in place.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dropbox/Classes/JSON/DBJsonNumber.h"

class DBJsonValue;
struct DBJsonMember;

class DBJsonObject {
  public:
    DBJsonObject() = default;
    // Takes `members` in order; for a repeated key the first position keeps the last value.
    explicit DBJsonObject(std::vector<DBJsonMember> members);

    const DBJsonValue* find(std::string_view key) const;
    DBJsonValue* find(std::string_view key);
    void set(std::string key, DBJsonValue value);

    const std::vector<DBJsonMember>& members() const { return members_; }
    size_t size() const;
    bool empty() const;

    // Same keys with equal values, in any order.
    friend bool operator==(const DBJsonObject& a, const DBJsonObject& b);

  private:
    std::vector<DBJsonMember> members_;
};

class DBJsonValue {
  public:
    using Array = std::vector<DBJsonValue>;
    enum class Type { Null, Bool, Number, String, Array, Object };

    // Defined below DBJsonMember, which the object alternative needs complete.
    DBJsonValue();
    DBJsonValue(std::nullptr_t);
    DBJsonValue(bool b);
    // Integers and finite doubles become numbers; a non-finite double has no JSON form and
    // becomes null.
    template <std::integral T>
    requires(!std::same_as<T, bool>) DBJsonValue(T i);
    DBJsonValue(double d);
    DBJsonValue(DBJsonNumber n);
    DBJsonValue(std::string s);
    DBJsonValue(const char* s);
    DBJsonValue(Array a);
    DBJsonValue(DBJsonObject o);

    Type type() const { return static_cast<Type>(storage_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isContainer() const { return type() == Type::Array || type() == Type::Object; }

    // Typed access: nullptr / nullopt when the value has another type.
    std::optional<bool> boolean() const;
    const DBJsonNumber* number() const { return std::get_if<DBJsonNumber>(&storage_); }
    const std::string* string() const { return std::get_if<std::string>(&storage_); }
    const Array* array() const { return std::get_if<Array>(&storage_); }
    const DBJsonObject* object() const { return std::get_if<DBJsonObject>(&storage_); }
    // Mutable access lets a reader free each part of a large answer once it has used it.
    Array* array() { return std::get_if<Array>(&storage_); }
    DBJsonObject* object() { return std::get_if<DBJsonObject>(&storage_); }

    // A member of an object; nullptr when absent or when this is not an object.
    const DBJsonValue* find(std::string_view key) const;
    DBJsonValue* find(std::string_view key);

    // Readings as the platform's numbers give them: a boolean reads 0 or 1, a number its
    // value, anything else 0 / NO.
    bool boolValue() const;
    int64_t int64Value() const;
    double doubleValue() const;

    friend bool operator==(const DBJsonValue& a, const DBJsonValue& b);

  private:
    std::variant<std::monostate, bool, DBJsonNumber, std::string, Array, DBJsonObject> storage_;
};

struct DBJsonMember {
    std::string key;
    DBJsonValue value;

    friend bool operator==(const DBJsonMember& a, const DBJsonMember& b) = default;
};

inline size_t DBJsonObject::size() const {
    return members_.size();
}
inline bool DBJsonObject::empty() const {
    return members_.empty();
}

inline DBJsonValue::DBJsonValue() = default;
inline DBJsonValue::DBJsonValue(std::nullptr_t) {}
inline DBJsonValue::DBJsonValue(bool b) : storage_(b) {}
inline DBJsonValue::DBJsonValue(DBJsonNumber n) : storage_(std::move(n)) {}
inline DBJsonValue::DBJsonValue(std::string s) : storage_(std::move(s)) {}
template <std::integral T>
requires(!std::same_as<T, bool>) inline DBJsonValue::DBJsonValue(T i)
    : storage_(DBJsonNumber(std::to_string(i))) {}
inline DBJsonValue::DBJsonValue(const char* s) {
    if (s) {
        storage_ = std::string(s);
    }
}
inline DBJsonValue::DBJsonValue(Array a) : storage_(std::move(a)) {}
inline DBJsonValue::DBJsonValue(DBJsonObject o) : storage_(std::move(o)) {}

inline bool operator==(const DBJsonValue& a, const DBJsonValue& b) {
    return a.storage_ == b.storage_;
}

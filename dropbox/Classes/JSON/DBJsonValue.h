// DBJsonValue: a parsed JSON value (null, boolean, number as exact decimal text, string,
// array, object) with the readings the storage client's records need. DBJsonObject keeps
// its members in insertion order; a repeated key replaces the earlier value in place.
// A value is 16 bytes: numbers of up to 14 characters, booleans, null, the empty string and
// empty containers live in place, everything else behind one pointer, so that a parsed
// document stays a small multiple of its text.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dropbox/Classes/JSON/DBJsonNumber.h"
#include "dropbox/Classes/JSON/DBJsonVector.h"

class DBJsonValue;
struct DBJsonMember;

class DBJsonObject {
  public:
    DBJsonObject() = default;
    // Takes `members` in order; for a repeated key the first position keeps the last value.
    explicit DBJsonObject(std::vector<DBJsonMember> members);
    explicit DBJsonObject(DBJsonVector<DBJsonMember> members);

    const DBJsonValue* find(std::string_view key) const;
    DBJsonValue* find(std::string_view key);
    void set(std::string key, DBJsonValue value);

    std::span<const DBJsonMember> members() const;
    size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }

    // Same keys with equal values, in any order.
    friend bool operator==(const DBJsonObject& a, const DBJsonObject& b);

  private:
    DBJsonVector<DBJsonMember> members_;
};

class DBJsonValue {
  public:
    using Array = DBJsonVector<DBJsonValue>;
    enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

    DBJsonValue() : scalar_{} {}
    DBJsonValue(std::nullptr_t) : scalar_{} {}
    DBJsonValue(bool b) : scalar_{static_cast<uint8_t>(Type::Bool), b} {}
    // Integers and finite doubles become numbers; a non-finite double has no JSON form and
    // becomes null.
    template <std::integral T>
    requires(!std::same_as<T, bool>) DBJsonValue(T i)
        : DBJsonValue(DBJsonNumber(std::to_string(i))) {}
    DBJsonValue(double d);
    DBJsonValue(DBJsonNumber n) : number_(std::move(n)) {}
    DBJsonValue(std::string s);
    DBJsonValue(const char* s);
    DBJsonValue(Array a);
    DBJsonValue(DBJsonObject o);

    DBJsonValue(const DBJsonValue& other);
    DBJsonValue(DBJsonValue&& other) noexcept;
    DBJsonValue& operator=(const DBJsonValue& other);
    DBJsonValue& operator=(DBJsonValue&& other) noexcept;
    ~DBJsonValue() { destroy(); }

    Type type() const { return static_cast<Type>(scalar_.tag); }
    bool isNull() const { return type() == Type::Null; }
    bool isContainer() const { return type() == Type::Array || type() == Type::Object; }

    // Typed access: nullptr / nullopt when the value has another type.
    std::optional<bool> boolean() const;
    const DBJsonNumber* number() const { return type() == Type::Number ? &number_ : nullptr; }
    const std::string* string() const;
    const Array* array() const { return type() == Type::Array ? &boxed_.array : nullptr; }
    const DBJsonObject* object() const { return type() == Type::Object ? &boxed_.object : nullptr; }
    // Mutable access lets a reader free each part of a large answer once it has used it.
    Array* array() { return type() == Type::Array ? &boxed_.array : nullptr; }
    DBJsonObject* object() { return type() == Type::Object ? &boxed_.object : nullptr; }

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
    // Every representation starts with the kind byte, which any of them may read.
    struct Scalar {
        uint8_t tag = 0;
        bool boolean = false;
    };
    struct Boxed {
        uint8_t tag;
        union {
            std::string* string;  // nullptr for the empty string
            Array array;
            DBJsonObject object;
        };
        Boxed() : tag(0), string(nullptr) {}
        ~Boxed() {}
    };

    void destroy();
    void moveFrom(DBJsonValue& other) noexcept;

    union {
        Scalar scalar_;
        DBJsonNumber number_;
        Boxed boxed_;
    };
};
static_assert(static_cast<uint8_t>(DBJsonValue::Type::Number) == DBJsonNumber::kTag);

struct DBJsonMember {
    std::string key;
    DBJsonValue value;

    friend bool operator==(const DBJsonMember& a, const DBJsonMember& b) = default;
};

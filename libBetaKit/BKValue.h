// BKValue: the kit's object handle (nil, null, typed number, string, data, pre-packed
// MessagePack bytes, array, dictionary, or an object the coders do not support), shared by
// reference like the platform's objects, so that identity and interning behave the same.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class BetaKitJKArray;
class BetaKitJKDictionary;

// A number with the platform's type encoding: 'c' (char, also booleans), 's', 'i', 'l', 'q',
// 'C', 'S', 'I', 'L', 'Q', 'f', 'd', 'v' (no value) or any other code.
struct BKNumber {
    char type = 'q';
    union {
        int64_t i;
        uint64_t u;
        double d;
    };

    BKNumber() : i(0) {}
    // The value is stored cut to the width of its type, as the typed initialisers do.
    static BKNumber ofSigned(char type, int64_t value);
    static BKNumber ofUnsigned(char type, uint64_t value);
    static BKNumber ofFloating(char type, double value);

    bool isFloating() const { return type == 'f' || type == 'd'; }
    bool isUnsigned() const;
    bool isSigned() const;
    int64_t longLongValue() const;
    uint64_t unsignedLongLongValue() const;
    double doubleValue() const;
    std::string stringValue() const;
};

class BKObject;

class BKValue {
  public:
    enum class Kind { Nil, Null, Number, String, Data, MsgPack, Array, Dictionary, Object };

    BKValue() = default;  // nil: no object at all
    explicit BKValue(std::shared_ptr<BKObject> object) : object_(std::move(object)) {}
    BKValue(std::shared_ptr<BetaKitJKArray> array);
    BKValue(std::shared_ptr<BetaKitJKDictionary> dictionary);

    static BKValue null();               // the shared null object
    static BKValue boolean(bool value);  // the shared true and false numbers ('c')
    static BKValue number(BKNumber number);
    static BKValue string(std::string utf8);
    static BKValue emptyString();  // the shared empty string
    static BKValue data(std::vector<uint8_t> bytes);
    // Bytes that are MessagePack already; packers insert them as they stand.
    static BKValue msgPackData(std::vector<uint8_t> bytes);
    // Any other object: the coders see only its class name and description.
    static BKValue object(std::string className, std::string description);

    // Convenience numbers with the encodings of the platform's typed initialisers.
    static BKValue ofInt(int32_t v) { return number(BKNumber::ofSigned('i', v)); }
    static BKValue ofLongLong(int64_t v) { return number(BKNumber::ofSigned('q', v)); }
    static BKValue ofUnsignedLongLong(uint64_t v) { return number(BKNumber::ofUnsigned('Q', v)); }
    static BKValue ofDouble(double v) { return number(BKNumber::ofFloating('d', v)); }

    Kind kind() const;
    explicit operator bool() const { return object_ != nullptr; }
    bool isNil() const { return !object_; }
    bool isBoolean() const;  // one of the two shared boolean numbers
    // The object's address: what the encoder's repeat cache keys on.
    const void* identity() const { return object_.get(); }

    const BKNumber* number() const;
    const std::string* string() const;
    const std::vector<uint8_t>* bytes() const;  // data and MessagePack data
    BetaKitJKArray* array() const;
    BetaKitJKDictionary* dictionary() const;
    std::shared_ptr<BetaKitJKArray> arrayObject() const;
    std::shared_ptr<BetaKitJKDictionary> dictionaryObject() const;

    std::string className() const;
    std::string description() const;

    // The platform's hash and equality: numbers compare by value, collections by contents.
    size_t hash() const;
    friend bool operator==(const BKValue& a, const BKValue& b);

  private:
    std::shared_ptr<BKObject> object_;
};

// Base of every object a BKValue refers to.
class BKObject : public std::enable_shared_from_this<BKObject> {
  public:
    virtual ~BKObject() = default;
    virtual BKValue::Kind kind() const = 0;
};

// pf::KeyedUnarchiver: reads a keyed archive written by pf::KeyedArchiver back into objects.
// Every read checks its type: a key of another type reads as absent. A damaged or foreign
// archive, a reference cycle or nesting past a bound gives no object and an error.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Value.h"

namespace pf {

// A class T readable from an archive has
//   static constexpr std::string_view kArchiveClassName;
//   static std::shared_ptr<T> initWithCoder(KeyedUnarchiver& coder);  // nullptr: unusable
class KeyedUnarchiver {
  public:
    using Pairs = KeyedArchiver::Pairs;

    static constexpr int kMaxDepth = 64;
    // Shared references let a small archive stand for a huge graph; what it may expand to is
    // bounded by its own size.
    static constexpr size_t kExpansionFactor = 4;
    static constexpr size_t kExpansionAllowance = 1 << 16;

    template <typename T>
    static std::shared_ptr<T> unarchiveObject(const Value::Data& bytes, Error* error = nullptr) {
        std::optional<KeyedUnarchiver> coder = open(bytes, error);
        return coder ? coder->decodeRoot<T>(error) : nullptr;
    }
    template <typename T>
    static std::shared_ptr<T> unarchiveObjectWithFile(const std::string& path,
                                                      Error* error = nullptr) {
        std::optional<Value::Data> bytes = readFile(path, error);
        return bytes ? unarchiveObject<T>(*bytes, error) : nullptr;
    }

    // The root as a property-list value (dates, strings, numbers, data, arrays and
    // dictionaries), with every check the object form makes; nullopt and an error for a
    // damaged archive, a nil root or one of another class.
    static std::optional<Value> unarchiveValue(const Value::Data& bytes, Error* error = nullptr);

    bool containsValueForKey(std::string_view key) const;
    // Absent keys and keys of another type read as NO, 0 or nullopt.
    bool decodeBool(std::string_view key) const;
    int32_t decodeInt32(std::string_view key) const;
    int64_t decodeInt64(std::string_view key) const;
    float decodeFloat(std::string_view key) const;
    double decodeDouble(std::string_view key) const;
    // A property-list value (string, number, date, data, array, dictionary).
    std::optional<Value> decodeValue(std::string_view key);
    std::optional<std::string> decodeString(std::string_view key);
    std::optional<Date> decodeDate(std::string_view key);
    std::optional<Value::Array> decodeArray(std::string_view key);
    std::optional<Value::Dictionary> decodeDictionary(std::string_view key);
    std::optional<Pairs> decodePairs(std::string_view key);

    // An object of class T; nullptr when absent, nil or of another class.
    template <typename T>
    std::shared_ptr<T> decodeObject(std::string_view key) {
        std::optional<Value::Uid> uid = reference(key);
        return uid ? decodeAt<T>(*uid) : nullptr;
    }
    // An array of objects of class T; nullopt when absent or when an element is not one.
    template <typename T>
    std::optional<std::vector<std::shared_ptr<T>>> decodeObjects(std::string_view key) {
        std::optional<std::vector<Value::Uid>> uids = arrayReferences(key);
        if (!uids) {
            return std::nullopt;
        }
        std::vector<std::shared_ptr<T>> objects;
        for (Value::Uid uid : *uids) {
            std::shared_ptr<T> object = decodeAt<T>(uid);
            if (!object) {
                return std::nullopt;
            }
            objects.push_back(std::move(object));
        }
        return objects;
    }

    // Marks the whole archive unreadable (for a field an object cannot do without).
    void fail(std::string reason);
    bool failed() const { return failed_; }

  private:
    KeyedUnarchiver(Value::Array objects, Value::Uid top, size_t archiveBytes);
    bool spend(size_t bytes);
    static std::optional<KeyedUnarchiver> open(const Value::Data& bytes, Error* error);
    static std::optional<Value::Data> readFile(const std::string& path, Error* error);

    template <typename T>
    std::shared_ptr<T> decodeAt(Value::Uid uid) {
        if (!enter(uid, T::kArchiveClassName)) {
            return nullptr;
        }
        std::shared_ptr<T> object = T::initWithCoder(*this);
        leave();
        if (!object && !failed_) {
            fail(std::string("Unusable ") + std::string(T::kArchiveClassName));
        }
        return failed_ ? nullptr : object;
    }
    template <typename T>
    std::shared_ptr<T> decodeRoot(Error* error) {
        std::shared_ptr<T> root = decodeAt<T>(top_);
        if (!root && !failed_) {
            fail(std::string("The root object is not a ") + std::string(T::kArchiveClassName));
        }
        if (failed_) {
            setError(error, error_);
            return nullptr;
        }
        return root;
    }

    const Value* field(std::string_view key) const;
    std::optional<Value::Uid> reference(std::string_view key);
    std::optional<std::vector<Value::Uid>> references(const Value& list);
    std::optional<std::vector<Value::Uid>> arrayReferences(std::string_view key);
    std::string className(const Value& object);
    bool enter(Value::Uid uid, std::string_view expectedClass);
    void leave();
    bool claim(Value::Uid uid);
    std::optional<Value> valueAt(Value::Uid uid);
    std::optional<Value> collectionValue(const Value& object);
    std::optional<Value> arrayValue(const Value& object);
    std::optional<Value> dictionaryValue(const Value& object);
    std::optional<Pairs> pairsOf(const Value& object);

    Value::Array objects_;
    Value::Uid top_;
    std::vector<Value::Uid> stack_;  // objects being decoded, outermost first
    size_t decoded_ = 0;
    size_t maxDecoded_ = 0;
    size_t decodedBytes_ = 0;
    size_t maxDecodedBytes_ = 0;
    bool failed_ = false;
    Error error_;
};

}  // namespace pf

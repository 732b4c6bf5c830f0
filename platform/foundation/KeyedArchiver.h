// pf::KeyedArchiver: writes an object graph as a keyed archive, a binary property list with
// "$archiver", "$version", "$top" and an "$objects" table that objects reference by UID.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace pf {

class KeyedArchiver;

// An object that writes its fields into a keyed archive under its own class name. Reading
// back is the class's static `initWithCoder(KeyedUnarchiver&)` (see KeyedUnarchiver).
class Coding {
  public:
    virtual ~Coding() = default;
    virtual std::string_view archiveClassName() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

class KeyedArchiver {
  public:
    // A dictionary whose keys need not be strings, kept in the given order.
    using Pairs = std::vector<std::pair<Value, Value>>;

    static constexpr const char* kArchiverName = "NSKeyedArchiver";
    static constexpr int64_t kArchiveVersion = 100000;

    // The archive of `root`, as binary property-list bytes.
    static std::optional<Value::Data> archivedData(const Coding& root, Error* error = nullptr);
    // The archive of a property-list value as root (a date stands as "NSDate" with "NS.time",
    // collections as "NSArray" and "NSDictionary"); nullopt for null.
    static std::optional<Value::Data> archivedDataWithRootValue(const Value& root,
                                                                Error* error = nullptr);
    // The same, written atomically to `path`.
    static bool archiveRootObject(const Coding& root, const std::string& path,
                                  Error* error = nullptr);

    void encodeBool(bool value, std::string_view key);
    void encodeInt32(int32_t value, std::string_view key);
    void encodeInt64(int64_t value, std::string_view key);
    void encodeFloat(float value, std::string_view key);
    void encodeDouble(double value, std::string_view key);
    // A property-list value (string, number, date, data, array, dictionary); null is nil.
    void encodeObject(const Value& value, std::string_view key);
    // An object that codes itself; nullptr is nil.
    void encodeObject(const Coding* object, std::string_view key);
    void encodeObjects(const std::vector<const Coding*>& objects, std::string_view key);
    void encodePairs(const Pairs& pairs, std::string_view key);

  private:
    KeyedArchiver();
    Value::Uid add(Value object);
    Value::Uid addValue(const Value& value);
    Value::Uid addObject(const Coding& object);
    Value::Uid addCollection(std::string_view className, Value::Dictionary fields);
    Value::Uid classUid(std::string_view className);
    void set(std::string_view key, Value value);

    std::vector<Value> objects_;
    std::map<std::string, Value::Uid, std::less<>> classes_;
    size_t current_ = 0;  // the object whose fields are being written
};

}  // namespace pf

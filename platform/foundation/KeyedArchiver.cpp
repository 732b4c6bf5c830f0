// Keyed archive writer: objects go into one table in the order they are met; each class
// description is written once and shared.
#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"

namespace pf {

KeyedArchiver::KeyedArchiver() {
    // Slot 0 stands for nil: a null value or pointer is written as UID 0 and adds no entry. It has
    // to be filled before anything else, so that the first real entry gets index 1.
    objects_.emplace_back("$null");
}

namespace {

std::optional<Value::Data> keyedArchiveWithRoot(Value::Uid rootUid, std::vector<Value> objects,
                                                Error* error) {
    Value archive;
    archive.set("$archiver", KeyedArchiver::kArchiverName);
    archive.set("$version", KeyedArchiver::kArchiveVersion);
    // The reader starts from this UID and reaches the other entries by following references from
    // it.
    archive.set("$top", Value::Dictionary{{"root", rootUid}});
    archive.set("$objects", Value::Array(std::move(objects)));
    return PropertyList::writeBinary(archive, error);
}

}  // namespace

std::optional<Value::Data> KeyedArchiver::archivedData(const Coding& root, Error* error) {
    KeyedArchiver archiver;
    Value::Uid rootUid = archiver.addObject(root);
    return keyedArchiveWithRoot(rootUid, std::move(archiver.objects_), error);
}

std::optional<Value::Data> KeyedArchiver::archivedDataWithRootValue(const Value& root,
                                                                    Error* error) {
    // addValue() would turn null into UID 0 and give a well-formed archive with a nil root, which
    // unarchiveValue() refuses, so the error is raised here before any encoding.
    if (root.isNull()) {
        setError(error, Error(kCocoaErrorDomain, kPropertyListWriteInvalidError,
                              "A nil root can't be archived."));
        return std::nullopt;
    }
    KeyedArchiver archiver;
    Value::Uid rootUid = archiver.addValue(root);
    return keyedArchiveWithRoot(rootUid, std::move(archiver.objects_), error);
}

bool KeyedArchiver::archiveRootObject(const Coding& root, const std::string& path, Error* error) {
    std::optional<Value::Data> data = archivedData(root, error);
    if (!data) {
        return false;
    }
    // The view carries its length, because binary data can hold zero bytes that would end a C
    // string early.
    return FileManager::writeFile(
        path, std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), error);
}

void KeyedArchiver::set(std::string_view key, Value value) {
    // Encoding a nested object appends to objects_ and may reallocate it, so the open object is
    // looked up by index each time and not held by reference.
    objects_[current_].set(std::string(key), std::move(value));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
    set(key, value);
}

void KeyedArchiver::encodeInt32(int32_t value, std::string_view key) {
    set(key, value);
}

void KeyedArchiver::encodeInt64(int64_t value, std::string_view key) {
    set(key, value);
}

// Widening to double is exact, so narrowing it again in decodeFloat() loses nothing.
void KeyedArchiver::encodeFloat(float value, std::string_view key) {
    set(key, static_cast<double>(value));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
    set(key, value);
}

void KeyedArchiver::encodeObject(const Value& value, std::string_view key) {
    Value::Uid uid = addValue(value);
    set(key, uid);
}

void KeyedArchiver::encodeObject(const Coding* object, std::string_view key) {
    Value::Uid uid = object ? addObject(*object) : Value::Uid{0};
    set(key, uid);
}

void KeyedArchiver::encodeObjects(const std::vector<const Coding*>& objects, std::string_view key) {
    Value::Array refs;
    for (const Coding* object : objects) {
        // A null element keeps its position as UID 0. decodeObjects() accepts no nil elements and
        // gives nullopt for such an array.
        refs.emplace_back(object ? addObject(*object) : Value::Uid{0});
    }
    Value::Uid uid = addCollection("NSArray", {{"NS.objects", std::move(refs)}});
    set(key, uid);
}

// Keys and values go into two parallel lists matched by position. Keys pass through addValue(), so
// a date or an array can be a key, and repeated keys all stay.
void KeyedArchiver::encodePairs(const Pairs& pairs, std::string_view key) {
    Value::Array keys;
    Value::Array values;
    for (const auto& [k, v] : pairs) {
        keys.emplace_back(addValue(k));
        values.emplace_back(addValue(v));
    }
    Value::Uid uid = addCollection(
        "NSDictionary", {{"NS.keys", std::move(keys)}, {"NS.objects", std::move(values)}});
    set(key, uid);
}

Value::Uid KeyedArchiver::add(Value object) {
    objects_.push_back(std::move(object));
    return Value::Uid{objects_.size() - 1};
}

Value::Uid KeyedArchiver::addCollection(std::string_view className, Value::Dictionary fields) {
    // The children are already in the table at this point, so a collection follows its contents:
    // archiving the array "a", "b" as root puts "a" at 1, "b" at 2, the class description at 3 and
    // the array at 4.
    fields["$class"] = classUid(className);
    return add(std::move(fields));
}

Value::Uid KeyedArchiver::addValue(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
            return Value::Uid{0};
        case Value::Type::Date:
            return addCollection("NSDate",
                                 {{"NS.time", value.date()->timeIntervalSinceReferenceDate()}});
        case Value::Type::Array: {
            Value::Array refs;
            for (const Value& element : *value.array()) {
                refs.emplace_back(addValue(element));
            }
            return addCollection("NSArray", {{"NS.objects", std::move(refs)}});
        }
        case Value::Type::Dictionary: {
            Value::Array keys;
            Value::Array values;
            for (const auto& [k, v] : *value.dictionary()) {
                // Keys of this dictionary type are plain strings, which need no wrapper, so they
                // go into the table directly.
                keys.emplace_back(add(k));
                values.emplace_back(addValue(v));
            }
            return addCollection("NSDictionary",
                                 {{"NS.keys", std::move(keys)}, {"NS.objects", std::move(values)}});
        }
        case Value::Type::Uid:
            // A raw reference would point into this archive's table, not at the caller's data.
            PF_ASSERT_PARAM(value.type() != Value::Type::Uid);
            return Value::Uid{0};
        default:
            return add(value);  // strings, numbers, booleans and data stand in the table as is
    }
}

Value::Uid KeyedArchiver::addObject(const Coding& object) {
    // The class description is added while the argument is built, ahead of the object: for the
    // first object they take slots 1 and 2. The object's slot is taken before its fields are
    // written, so whatever it refers to for the first time lands after it.
    Value::Uid uid = add(Value::Dictionary{{"$class", classUid(object.archiveClassName())}});
    // An object encoded inside encodeWithCoder() makes itself current. Putting the outer index
    // back afterwards sends the caller's next field to the caller's own dictionary.
    size_t outer = current_;
    current_ = uid.index;
    object.encodeWithCoder(*this);
    current_ = outer;
    return uid;
}

Value::Uid KeyedArchiver::classUid(std::string_view className) {
    // The map's std::less<> allows a search by string_view, so a class already known costs no
    // string copy.
    auto it = classes_.find(className);
    if (it != classes_.end()) {
        return it->second;
    }
    Value description = Value::Dictionary{
        {"$classname", std::string(className)},
        {"$classes", Value::Array{std::string(className), "NSObject"}},
    };
    Value::Uid uid = add(std::move(description));
    classes_.emplace(std::string(className), uid);
    return uid;
}

}  // namespace pf

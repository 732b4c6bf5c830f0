// Keyed archive reader: follows UID references through the object table, checking each
// step, with a depth bound, a cycle check and a cap on the objects one archive may expand to.
#include "platform/foundation/KeyedUnarchiver.h"

#include <algorithm>
#include <limits>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"

namespace pf {
namespace {

// Every damaged archive gives the same code and message; only the reason tells the cases apart.
Error corrupt(std::string reason) {
    return Error(kCocoaErrorDomain, kCoderReadCorruptError,
                 "The data couldn't be read because it isn't in the correct format.",
                 std::move(reason));
}

// Accepts a class and its mutable variant: "NSMutableArray" without its first nine characters is
// "Array", as is "NSArray" without its first two. The base must therefore start with "NS". The
// prefix test comes first because substr(9) throws on a shorter name.
bool isClass(std::string_view name, std::string_view base) {
    return name == base || (name.substr(0, 9) == "NSMutable" && name.substr(9) == base.substr(2));
}

}  // namespace

// The limits read objects_.size() after the move, which works because objects_ is declared before
// them and so initialized first. An archive of 1000 bytes with 100 objects may expand to 100 * 4 +
// 65536 = 65936 objects and 1000 * 4 + 65536 * 16 = 1052576 bytes.
KeyedUnarchiver::KeyedUnarchiver(Value::Array objects, Value::Uid top, size_t archiveBytes)
    : objects_(std::move(objects)),
      top_(top),
      maxDecoded_(objects_.size() * kExpansionFactor + kExpansionAllowance),
      maxDecodedBytes_(archiveBytes * kExpansionFactor + kExpansionAllowance * 16) {}

// Counts one more object of `bytes` bytes against the archive's allowance.
bool KeyedUnarchiver::spend(size_t bytes) {
    // An entry is charged each time it is reached, not once per archive. Six levels of arrays that
    // each refer ten times to the next level need few entries but ask for a million reads at the
    // bottom. Landing exactly on a limit still passes.
    decodedBytes_ += bytes;
    if (++decoded_ > maxDecoded_ || decodedBytes_ > maxDecodedBytes_) {
        fail("The archive expands to too many objects");
        return false;
    }
    return true;
}

std::optional<Value::Data> KeyedUnarchiver::readFile(const std::string& path, Error* error) {
    std::optional<std::string> text = FileManager::contentsOfFile(path, error);
    if (!text) {
        return std::nullopt;
    }
    return Value::Data(text->begin(), text->end());
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::open(const Value::Data& bytes, Error* error) {
    Error readError;
    std::optional<Value> archive = PropertyList::read(bytes, &readError);
    if (!archive) {
        Error e = corrupt("Not a property list");
        // The parser's own error is kept underneath, so the caller can see both that the archive
        // is unusable and why parsing stopped.
        e.underlyingError = std::make_shared<Error>(readError);
        setError(error, std::move(e));
        return std::nullopt;
    }
    const std::string* archiver = (*archive)["$archiver"].string();
    if (!archiver || *archiver != KeyedArchiver::kArchiverName ||
        (*archive)["$version"].integer() != KeyedArchiver::kArchiveVersion) {
        setError(error, corrupt("Not a keyed archive of this kind"));
        return std::nullopt;
    }
    Value* objects = archive->find("$objects");
    std::optional<Value::Uid> top = (*archive)["$top"]["root"].uid();
    // A root of UID 0 gets through here, since it is a valid index. enter() and unarchiveValue()
    // turn it down later as nil.
    if (!objects || !objects->array() || !top || top->index >= objects->array()->size()) {
        setError(error, corrupt("The archive has no object table or no root"));
        return std::nullopt;
    }
    // The table is moved out of the parsed archive instead of copied; the root UID was already
    // copied out above.
    return KeyedUnarchiver(std::move(*objects->array()), *top, bytes.size());
}

std::optional<Value> KeyedUnarchiver::unarchiveValue(const Value::Data& bytes, Error* error) {
    std::optional<KeyedUnarchiver> coder = open(bytes, error);
    if (!coder) {
        return std::nullopt;
    }
    std::optional<Value> root = coder->valueAt(coder->top_);
    if (!root || root->isNull()) {
        // fail() keeps the first error, so this reason shows only when valueAt() gave up without
        // recording a more exact one.
        coder->fail("The root is no property-list value");
    }
    if (coder->failed_) {
        setError(error, coder->error_);
        return std::nullopt;
    }
    return root;
}

void KeyedUnarchiver::fail(std::string reason) {
    // The first failure wins. Those that follow are often just its consequences as the calls
    // unwind, and would hide the cause.
    if (!failed_) {
        failed_ = true;
        error_ = corrupt(std::move(reason));
    }
}

const Value* KeyedUnarchiver::field(std::string_view key) const {
    // After a failure every key reads as absent, so an initWithCoder() that is still running
    // finishes on default values and decodeAt() then drops its object.
    if (stack_.empty() || failed_) {
        return nullptr;
    }
    // Keys are looked up in the innermost open object only. The table is not changed during
    // decoding, so the returned pointer stays valid across nested decodes.
    return objects_[stack_.back().index].find(key);
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
    return field(key) != nullptr;
}

bool KeyedUnarchiver::decodeBool(std::string_view key) const {
    const Value* v = field(key);
    return v && v->boolean().value_or(false);
}

int32_t KeyedUnarchiver::decodeInt32(std::string_view key) const {
    int64_t wide = decodeInt64(key);
    // A number that doesn't fit reads as 0 like a key of another type. A plain cast would turn
    // 4294967297 into 1.
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
        return 0;
    }
    return static_cast<int32_t>(wide);
}

int64_t KeyedUnarchiver::decodeInt64(std::string_view key) const {
    const Value* v = field(key);
    return v ? v->integer().value_or(0) : 0;
}

float KeyedUnarchiver::decodeFloat(std::string_view key) const {
    return static_cast<float>(decodeDouble(key));
}

double KeyedUnarchiver::decodeDouble(std::string_view key) const {
    const Value* v = field(key);
    return v ? v->number().value_or(0) : 0;
}

std::optional<Value::Uid> KeyedUnarchiver::reference(std::string_view key) {
    const Value* v = field(key);
    std::optional<Value::Uid> uid = v ? v->uid() : std::nullopt;
    // An absent key or one that holds no reference is just nullopt, but an index outside the table
    // means damage and fails the whole archive. UID 0 is passed on, and the callers treat it as
    // nil.
    if (uid && uid->index >= objects_.size()) {
        fail("A reference points past the object table");
        return std::nullopt;
    }
    return uid;
}

std::string KeyedUnarchiver::className(const Value& object) {
    std::optional<Value::Uid> uid = object["$class"].uid();
    // An object without a usable class gets an empty name, which matches none of the expected
    // classes, so it reads as another class and doesn't fail the archive.
    if (!uid || uid->index >= objects_.size()) {
        return {};
    }
    const std::string* name = objects_[uid->index]["$classname"].string();
    return name ? *name : std::string();
}

// Opens an object: checks depth, cycles and the allowance, then puts it on the stack that field()
// reads from. Each true result must be matched by one leave(), or later keys would be read from
// the wrong object.
bool KeyedUnarchiver::claim(Value::Uid uid) {
    if (failed_) {
        return false;
    }
    // Up to 64 objects can be open at once; opening one more fails. This also bounds the recursion
    // of the decoding calls.
    if (stack_.size() >= kMaxDepth) {
        fail("Objects nest too deeply");
    } else if (std::find(stack_.begin(), stack_.end(), uid) != stack_.end()) {
        fail("An object contains itself");
    } else if (spend(0)) {
        stack_.push_back(uid);
        return true;
    }
    return false;
}

void KeyedUnarchiver::leave() {
    stack_.pop_back();
}

bool KeyedUnarchiver::enter(Value::Uid uid, std::string_view expectedClass) {
    // Nil, a bad index and another class return false without marking the archive as failed, so
    // decodeObject() can report the field as absent. The errors that claim() finds do mark it.
    if (uid.index == 0 || uid.index >= objects_.size() || failed_) {
        return false;
    }
    const Value& object = objects_[uid.index];
    // The name must match exactly here; mutable variants are accepted only for the built-in
    // collections, through isClass().
    if (!object.dictionary() || className(object) != expectedClass) {
        return false;
    }
    return claim(uid);
}

std::optional<std::vector<Value::Uid>> KeyedUnarchiver::references(const Value& list) {
    const Value::Array* array = list.array();
    if (!array) {
        return std::nullopt;
    }
    std::vector<Value::Uid> uids;
    uids.reserve(array->size());
    for (const Value& element : *array) {
        std::optional<Value::Uid> uid = element.uid();
        // All indices are checked before the first element is decoded, so callers can use the
        // returned UIDs without testing them again.
        if (!uid || uid->index >= objects_.size()) {
            fail("A collection holds something other than references");
            return std::nullopt;
        }
        uids.push_back(*uid);
    }
    return uids;
}

std::optional<std::vector<Value::Uid>> KeyedUnarchiver::arrayReferences(std::string_view key) {
    std::optional<Value::Uid> uid = reference(key);
    if (!uid || uid->index == 0) {
        return std::nullopt;
    }
    const Value& object = objects_[uid->index];
    // The array itself is not claimed. Its elements are, one by one in enter(), so a reference
    // from an element back to an open object is still caught.
    if (!isClass(className(object), "NSArray")) {
        return std::nullopt;
    }
    return references(object["NS.objects"]);
}

// Separates three results: a null Value for a nil reference, a filled Value for an entry it can
// read, and nullopt for anything else. A nullopt does not by itself mean that the archive has
// failed.
std::optional<Value> KeyedUnarchiver::valueAt(Value::Uid uid) {
    if (failed_ || uid.index >= objects_.size()) {
        return std::nullopt;
    }
    if (uid.index == 0) {
        return Value();
    }
    const Value& object = objects_[uid.index];
    switch (object.type()) {
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::Real:
        case Value::Type::String:
        case Value::Type::Data:
            // Strings and data are charged by their length, other scalars at a flat 8 bytes, so a
            // long string referred to many times uses up the byte limit well before the object
            // limit.
            if (!spend(object.string() ? object.string()->size()
                       : object.data() ? object.data()->size()
                                       : 8)) {
                return std::nullopt;
            }
            return object;
        case Value::Type::Dictionary: {
            if (!claim(uid)) {
                return std::nullopt;
            }
            std::optional<Value> value = collectionValue(object);
            // The object is closed before the result is judged, so the stack stays balanced on
            // failure too.
            leave();
            if (failed_) {
                return std::nullopt;
            }
            return value;
        }
        // Arrays and dates count as values only inside their class wrapper, the way addValue()
        // writes them; a bare one in the table is not accepted.
        default:
            return std::nullopt;
    }
}

std::optional<Value> KeyedUnarchiver::collectionValue(const Value& object) {
    std::string name = className(object);
    if (isClass(name, "NSArray")) {
        return arrayValue(object);
    }
    if (isClass(name, "NSDictionary")) {
        return dictionaryValue(object);
    }
    if (name == "NSDate") {
        std::optional<double> time = object["NS.time"].number();
        // A date needs no spend() of its own, since claim() has already counted its wrapper.
        return time ? std::optional<Value>(Date(*time)) : std::nullopt;
    }
    // Strings can also come wrapped in an object with a class, although addValue() writes them
    // bare. If spend() refuses, control falls through to the final nullopt with the failure
    // already recorded.
    if (isClass(name, "NSString") && object["NS.string"].string() &&
        spend(object["NS.string"].string()->size())) {
        return object["NS.string"];
    }
    if (isClass(name, "NSData") && object["NS.data"].data() &&
        spend(object["NS.data"].data()->size())) {
        return object["NS.data"];
    }
    return std::nullopt;
}

std::optional<Value> KeyedUnarchiver::arrayValue(const Value& object) {
    std::optional<std::vector<Value::Uid>> uids = references(object["NS.objects"]);
    if (!uids) {
        return std::nullopt;
    }
    Value::Array array;
    array.reserve(uids->size());
    for (Value::Uid uid : *uids) {
        std::optional<Value> element = valueAt(uid);
        // One unreadable element makes the whole array unreadable instead of shifting the others.
        // A nil element is not an error and stays in the array as a null Value.
        if (!element) {
            return std::nullopt;
        }
        array.push_back(std::move(*element));
    }
    return Value(std::move(array));
}

std::optional<Value> KeyedUnarchiver::dictionaryValue(const Value& object) {
    std::optional<Pairs> pairs = pairsOf(object);
    if (!pairs) {
        return std::nullopt;
    }
    Value::Dictionary dictionary;
    for (auto& [key, value] : *pairs) {
        if (!key.string()) {
            return std::nullopt;
        }
        // When a key occurs twice, the later value replaces the earlier one; decodePairs() keeps
        // both.
        dictionary[*key.string()] = std::move(value);
    }
    return Value(std::move(dictionary));
}

// Expects the dictionary to be claimed already, as both callers do, because the keys and values
// decoded here may refer back to it.
std::optional<KeyedUnarchiver::Pairs> KeyedUnarchiver::pairsOf(const Value& object) {
    std::optional<std::vector<Value::Uid>> keys = references(object["NS.keys"]);
    std::optional<std::vector<Value::Uid>> values = references(object["NS.objects"]);
    if (!keys || !values || keys->size() != values->size()) {
        return std::nullopt;
    }
    Pairs pairs;
    pairs.reserve(keys->size());
    for (size_t i = 0; i < keys->size(); ++i) {
        std::optional<Value> key = valueAt((*keys)[i]);
        // The value is read only if its key was, so the one test below covers both.
        std::optional<Value> value = key ? valueAt((*values)[i]) : std::nullopt;
        if (!value) {
            return std::nullopt;
        }
        pairs.emplace_back(std::move(*key), std::move(*value));
    }
    return pairs;
}

std::optional<Value> KeyedUnarchiver::decodeValue(std::string_view key) {
    std::optional<Value::Uid> uid = reference(key);
    // Nil reads as absent here, whereas valueAt() would give a null Value, so callers never have
    // to handle a null result.
    if (!uid || uid->index == 0) {
        return std::nullopt;
    }
    return valueAt(*uid);
}

std::optional<std::string> KeyedUnarchiver::decodeString(std::string_view key) {
    std::optional<Value> value = decodeValue(key);
    return value && value->string() ? std::optional(*value->string()) : std::nullopt;
}

std::optional<Date> KeyedUnarchiver::decodeDate(std::string_view key) {
    std::optional<Value> value = decodeValue(key);
    return value ? value->date() : std::nullopt;
}

std::optional<Value::Array> KeyedUnarchiver::decodeArray(std::string_view key) {
    std::optional<Value> value = decodeValue(key);
    return value && value->array() ? std::optional(std::move(*value->array())) : std::nullopt;
}

std::optional<Value::Dictionary> KeyedUnarchiver::decodeDictionary(std::string_view key) {
    std::optional<Value> value = decodeValue(key);
    return value && value->dictionary() ? std::optional(std::move(*value->dictionary()))
                                        : std::nullopt;
}

std::optional<KeyedUnarchiver::Pairs> KeyedUnarchiver::decodePairs(std::string_view key) {
    std::optional<Value::Uid> uid = reference(key);
    if (!uid || uid->index == 0) {
        return std::nullopt;
    }
    const Value& object = objects_[uid->index];
    // claim() comes last because it pushes onto the stack: had a later test failed, the early
    // return would skip leave().
    if (!object.dictionary() || !isClass(className(object), "NSDictionary") || !claim(*uid)) {
        return std::nullopt;
    }
    // Takes the pairs directly instead of going through dictionaryValue(), which rejects keys that
    // aren't strings and merges repeated ones.
    std::optional<Pairs> pairs = pairsOf(object);
    leave();
    if (failed_) {
        return std::nullopt;
    }
    return pairs;
}

}  // namespace pf

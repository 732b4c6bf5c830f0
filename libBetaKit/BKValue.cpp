// BKValue and BKNumber: the kit's object handle, its scalar objects, hashing and equality.
#include "libBetaKit/BKValue.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"

namespace {

// Implements the kit's object handle. A BKValue is a shared pointer to a BKObject; the private
// classes here hold null, numbers, strings, bytes and opaque objects, while arrays and
// dictionaries bring their own. The factories build the object, kind() reads its tag, and the
// typed accessors check that tag before they downcast, giving a null pointer on a mismatch. Copies
// of a handle share one object, so identity carries meaning: booleans are recognised by address.
// hash() and operator== have to change together, since equal values must hash alike.
class NullObject final : public BKObject {
  public:
    BKValue::Kind kind() const override { return BKValue::Kind::Null; }
};

class NumberObject final : public BKObject {
  public:
    explicit NumberObject(BKNumber n) : number(n) {}
    BKValue::Kind kind() const override { return BKValue::Kind::Number; }
    BKNumber number;
};

class StringObject final : public BKObject {
  public:
    explicit StringObject(std::string s) : utf8(std::move(s)) {}
    BKValue::Kind kind() const override { return BKValue::Kind::String; }
    size_t hash() const {
        // Immutable, so the hash is computed once; 0 means not yet.
        size_t h = cachedHash.load(std::memory_order_relaxed);
        if (h == 0) {
            // Setting the low bit keeps a computed hash from being 0, which would read as not yet
            // computed. Threads that race here store the same value, so relaxed ordering is
            // enough.
            h = std::hash<std::string_view>()(utf8) | 1;
            cachedHash.store(h, std::memory_order_relaxed);
        }
        return h;
    }
    std::string utf8;
    mutable std::atomic<size_t> cachedHash{0};
};

class DataObject final : public BKObject {
  public:
    DataObject(std::vector<uint8_t> b, bool packed) : bytes(std::move(b)), msgPack(packed) {}
    // One class serves both kinds. Since operator== compares kinds first, plain data never equals
    // packed data with the same bytes.
    BKValue::Kind kind() const override {
        return msgPack ? BKValue::Kind::MsgPack : BKValue::Kind::Data;
    }
    std::vector<uint8_t> bytes;
    bool msgPack;
};

class OpaqueObject final : public BKObject {
  public:
    OpaqueObject(std::string c, std::string d)
        : className(std::move(c)), description(std::move(d)) {}
    BKValue::Kind kind() const override { return BKValue::Kind::Object; }
    std::string className;
    std::string description;
};

// Made on first use and then kept. isBoolean() compares addresses with this object, so a
// separately boxed 'c' 1 equals it by value but is not a boolean.
const BKValue& sharedTrue() {
    static const BKValue v(std::make_shared<NumberObject>(BKNumber::ofSigned('c', 1)));
    return v;
}

const BKValue& sharedFalse() {
    static const BKValue v(std::make_shared<NumberObject>(BKNumber::ofSigned('c', 0)));
    return v;
}

// Gives the number as a whole value, or returns false for NaN, infinities and fractions and leaves
// out unset. Both 3 and 3.0 give 3, while 2.5 fails; this is how numbers of different types are
// brought together for equality and hashing.
bool integralValue(const BKNumber& n, long double* out) {
    if (!n.isFloating()) {
        *out = n.isUnsigned() ? static_cast<long double>(n.u) : static_cast<long double>(n.i);
        return true;
    }
    double d = n.doubleValue();
    if (!std::isfinite(d) || std::trunc(d) != d) {
        return false;
    }
    *out = d;
    return true;
}

bool numbersEqual(const BKNumber& a, const BKNumber& b) {
    if (a.isFloating() && b.isFloating()) {
        return a.doubleValue() == b.doubleValue();
    }
    if (!a.isFloating() && !b.isFloating()) {
        // An unsigned value above INT64_MAX has no signed equal, but read as signed it would seem
        // to: UINT64_MAX would match -1. So either both are big and compare as unsigned, or
        // neither is and they compare as signed.
        bool aBig = a.isUnsigned() && a.u > INT64_MAX;
        bool bBig = b.isUnsigned() && b.u > INT64_MAX;
        return aBig == bBig && (aBig ? a.u == b.u : a.longLongValue() == b.longLongValue());
    }
    long double x, y;  // one integer, one floating: equal only when the double is exact
    return integralValue(a, &x) && integralValue(b, &y) && x == y;
}

// Numbers that compare equal must hash alike whatever their type, so whole values hash through an
// integer: 'i' 3 and 'd' 3.0 both hash as the unsigned 3, and -0.0 hashes as 0.
size_t numberHash(const BKNumber& n) {
    long double v;
    if (integralValue(n, &v) && v >= -9.3e18L && v <= 1.85e19L) {
        return v < 0 ? std::hash<int64_t>()(static_cast<int64_t>(v))
                     : std::hash<uint64_t>()(static_cast<uint64_t>(v));
    }
    double d = n.doubleValue();
    // The self-comparison fails only for NaN, which gets a fixed hash.
    return d == d ? std::hash<double>()(d) : 0;
}

}  // namespace

// The type decides the storage, not the factory called: unsigned and floating codes are passed on
// to their own factories. For instance, ofSigned('C', -1) ends up as 255.
BKNumber BKNumber::ofSigned(char type, int64_t value) {
    BKNumber n;
    n.type = type;
    if (n.isUnsigned()) {
        return ofUnsigned(type, static_cast<uint64_t>(value));
    }
    if (n.isFloating()) {
        return ofFloating(type, static_cast<double>(value));
    }
    switch (type) {
        case 'c':
            // The cast wraps to the type's width, so 200 stored as 'c' becomes -56.
            n.i = static_cast<int8_t>(value);
            break;
        case 's':
            n.i = static_cast<int16_t>(value);
            break;
        case 'i':
        case 'l':
            // 'l' is cut to 32 bits just like 'i'; only 'q' and the codes not listed keep the full
            // 64.
            n.i = static_cast<int32_t>(value);
            break;
        default:
            n.i = value;
            break;
    }
    return n;
}

// Handles every code isUnsigned() accepts. The default hands the rest to ofSigned, which hands
// back only those codes, so the two cannot call each other forever; a new unsigned code must be
// added in both places.
BKNumber BKNumber::ofUnsigned(char type, uint64_t value) {
    BKNumber n;
    n.type = type;
    switch (type) {
        case 'B':
            // Any nonzero value becomes 1, where a narrowing cast would turn 256 into 0.
            n.u = value != 0;
            break;
        case 'C':
            n.u = static_cast<uint8_t>(value);
            break;
        case 'S':
            n.u = static_cast<uint16_t>(value);
            break;
        case 'I':
        case 'L':
            n.u = static_cast<uint32_t>(value);
            break;
        case 'Q':
            n.u = value;
            break;
        case 'f':
        case 'd':
            return ofFloating(type, static_cast<double>(value));
        default:
            return ofSigned(type, static_cast<int64_t>(value));
    }
    return n;
}

BKNumber BKNumber::ofFloating(char type, double value) {
    BKNumber n;
    // Any code but 'f' becomes 'd', so a number built here is always a floating one and reads the
    // union through d.
    n.type = type == 'f' ? 'f' : 'd';
    // The round trip through float drops the digits a float cannot hold: 0.1 as 'f' no longer
    // equals 0.1 as 'd', while 0.5 still does.
    n.d = n.type == 'f' ? static_cast<double>(static_cast<float>(value)) : value;
    return n;
}

bool BKNumber::isUnsigned() const {
    return type == 'B' || type == 'C' || type == 'S' || type == 'I' || type == 'L' || type == 'Q';
}

// Everything else counts as signed, including 'v' and unknown codes, whose value is in i.
bool BKNumber::isSigned() const {
    return !isUnsigned() && !isFloating();
}

int64_t BKNumber::longLongValue() const {
    if (isFloating()) {
        // Converting a double outside the target's range is undefined, so NaN, infinities and
        // magnitudes from 9.2e18 up give 0. Others truncate toward zero: -2.7 gives -2.
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
    }
    // Unsigned values above INT64_MAX wrap to negative here; callers that care must test
    // isUnsigned() first, as numbersEqual does.
    return isUnsigned() ? static_cast<int64_t>(u) : i;
}

uint64_t BKNumber::unsignedLongLongValue() const {
    if (isFloating()) {
        // A negative double gives 0, unlike a negative integer, which wraps below: -1 becomes
        // UINT64_MAX.
        return std::isfinite(d) && d >= 0 && d < 1.8e19 ? static_cast<uint64_t>(d) : 0;
    }
    return isUnsigned() ? u : static_cast<uint64_t>(i);
}

// Integers beyond 2^53 may be rounded, so this is not suited to comparing large integers.
double BKNumber::doubleValue() const {
    if (isFloating()) {
        return d;
    }
    return isUnsigned() ? static_cast<double>(u) : static_cast<double>(i);
}

std::string BKNumber::stringValue() const {
    char buf[40];
    std::to_chars_result r;
    if (isFloating()) {
        // Writes the shortest text that reads back as the same double. A float was widened when
        // stored, so 'f' 0.1 prints as 0.10000000149011612.
        r = std::to_chars(buf, buf + sizeof buf, d);
    } else if (isUnsigned()) {
        r = std::to_chars(buf, buf + sizeof buf, u);
    } else {
        r = std::to_chars(buf, buf + sizeof buf, i);
    }
    // to_chars adds no terminator, so the length comes from the end pointer.
    return std::string(buf, r.ptr);
}

// A null pointer makes a nil value, since nil is simply a handle without an object.
BKValue::BKValue(std::shared_ptr<BetaKitJKArray> array) : object_(std::move(array)) {}
BKValue::BKValue(std::shared_ptr<BetaKitJKDictionary> dictionary)
    : object_(std::move(dictionary)) {}

// Unlike nil, this is a real object: the handle tests true and its kind is Null.
BKValue BKValue::null() {
    static const BKValue v(std::make_shared<NullObject>());
    return v;
}

BKValue BKValue::boolean(bool value) {
    return value ? sharedTrue() : sharedFalse();
}

BKValue BKValue::number(BKNumber number) {
    return BKValue(std::make_shared<NumberObject>(number));
}

BKValue BKValue::string(std::string utf8) {
    return BKValue(std::make_shared<StringObject>(std::move(utf8)));
}

BKValue BKValue::emptyString() {
    static const BKValue v = string({});
    return v;
}

BKValue BKValue::data(std::vector<uint8_t> bytes) {
    return BKValue(std::make_shared<DataObject>(std::move(bytes), false));
}

BKValue BKValue::msgPackData(std::vector<uint8_t> bytes) {
    return BKValue(std::make_shared<DataObject>(std::move(bytes), true));
}

BKValue BKValue::object(std::string className, std::string description) {
    return BKValue(std::make_shared<OpaqueObject>(std::move(className), std::move(description)));
}

BKValue::Kind BKValue::kind() const {
    return object_ ? object_->kind() : Kind::Nil;
}

bool BKValue::isBoolean() const {
    return object_ && (object_ == sharedTrue().object_ || object_ == sharedFalse().object_);
}

// The pointer leads into the shared object, so it stays valid only while some handle still holds
// that object. The same goes for string() and bytes().
const BKNumber* BKValue::number() const {
    return kind() == Kind::Number ? &static_cast<const NumberObject*>(object_.get())->number
                                  : nullptr;
}

const std::string* BKValue::string() const {
    return kind() == Kind::String ? &static_cast<const StringObject*>(object_.get())->utf8
                                  : nullptr;
}

const std::vector<uint8_t>* BKValue::bytes() const {
    Kind k = kind();
    return k == Kind::Data || k == Kind::MsgPack
               ? &static_cast<const DataObject*>(object_.get())->bytes
               : nullptr;
}

BetaKitJKArray* BKValue::array() const {
    return kind() == Kind::Array ? static_cast<BetaKitJKArray*>(object_.get()) : nullptr;
}

BetaKitJKDictionary* BKValue::dictionary() const {
    return kind() == Kind::Dictionary ? static_cast<BetaKitJKDictionary*>(object_.get()) : nullptr;
}

// Shares ownership, so the result outlives this handle; array() gives a bare pointer that does
// not.
std::shared_ptr<BetaKitJKArray> BKValue::arrayObject() const {
    return kind() == Kind::Array ? std::static_pointer_cast<BetaKitJKArray>(object_) : nullptr;
}

std::shared_ptr<BetaKitJKDictionary> BKValue::dictionaryObject() const {
    return kind() == Kind::Dictionary ? std::static_pointer_cast<BetaKitJKDictionary>(object_)
                                      : nullptr;
}

std::string BKValue::className() const {
    switch (kind()) {
        case Kind::Nil:
            return "nil";
        case Kind::Null:
            return "NSNull";
        case Kind::Number:
            // Only the two shared objects report the boolean class; a boxed 'c' number is a plain
            // NSNumber.
            return isBoolean() ? "__NSCFBoolean" : "NSNumber";
        case Kind::String:
            return "NSString";
        case Kind::Data:
            return "NSData";
        case Kind::MsgPack:
            return "BKMsgPackData";
        case Kind::Array:
            return "BetaKitJKArray";
        case Kind::Dictionary:
            return "BetaKitJKDictionary";
        case Kind::Object:
            return static_cast<const OpaqueObject*>(object_.get())->className;
    }
    return {};
}

std::string BKValue::description() const {
    switch (kind()) {
        case Kind::Nil:
            return "(null)";
        case Kind::Null:
            return "<null>";
        case Kind::Number:
            return number()->stringValue();
        case Kind::String:
            return *string();
        case Kind::Data:
        case Kind::MsgPack: {
            static const char hex[] = "0123456789abcdef";
            std::string s = "<";
            // Two lower-case digits per byte without spaces: the bytes 10 and 255 give "<0aff>",
            // and no bytes give "<>".
            for (uint8_t b : *bytes()) {
                s += hex[b >> 4];
                s += hex[b & 15];
            }
            return s + ">";
        }
        case Kind::Array:
            return array()->description();
        case Kind::Dictionary:
            return dictionary()->description();
        case Kind::Object:
            return static_cast<const OpaqueObject*>(object_.get())->description;
    }
    return {};
}

size_t BKValue::hash() const {
    switch (kind()) {
        case Kind::String:
            return static_cast<const StringObject*>(object_.get())->hash();
        case Kind::Number:
            return numberHash(*number());
        case Kind::Data:
        case Kind::MsgPack:
            return std::hash<std::string_view>()(
                std::string_view(reinterpret_cast<const char*>(bytes()->data()), bytes()->size()));
        case Kind::Array:
            // Equal arrays have equal counts, so the count is a valid hash that avoids walking the
            // contents. Arrays of the same length therefore collide and are told apart by
            // operator==; dictionaries work the same way.
            return array()->count();
        case Kind::Dictionary:
            return dictionary()->count();
        case Kind::Object:
            // The class name is left out of the hash though equality checks it; that costs only a
            // collision.
            return std::hash<std::string>()(description());
        default:
            return 0;
    }
}

bool operator==(const BKValue& a, const BKValue& b) {
    // Covers two nils and two handles to one object without looking inside. It also makes a NaN
    // object equal to itself, which numbersEqual would deny.
    if (a.object_ == b.object_) {
        return true;
    }
    // Every downcast below relies on both sides having the same kind. It also keeps nil apart from
    // null.
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
        case BKValue::Kind::Number:
            return numbersEqual(*a.number(), *b.number());
        case BKValue::Kind::String:
            return *a.string() == *b.string();
        case BKValue::Kind::Data:
        case BKValue::Kind::MsgPack:
            return *a.bytes() == *b.bytes();
        case BKValue::Kind::Array:
            return a.array()->isEqualToArray(*b.array());
        case BKValue::Kind::Dictionary:
            return a.dictionary()->isEqualToDictionary(*b.dictionary());
        case BKValue::Kind::Object:
            return a.className() == b.className() && a.description() == b.description();
        default:
            return true;
    }
}

// DBJsonValue readings and DBJsonObject member handling.
#include "dropbox/Classes/JSON/DBJsonValue.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <numeric>
#include <span>
#include <utility>

namespace {

// Objects up to this size look for repeated keys pairwise; larger ones sort, so that a
// hostile object with many keys stays O(n log n).
constexpr size_t kPairwiseLimit = 16;

// Marks in `drop` every member whose key appears earlier, moving its value to that earlier
// position, so that the first position of a key holds its last value.
template <typename Drop>
void findRepeatedKeysPairwise(std::span<DBJsonMember> members, Drop& drop) {
    // For a:1, b:2, a:3 the first a takes 3 and the last member is marked, leaving a:3, b:2. With
    // more repeats the values are taken in order, so the last one stays.
    const size_t n = members.size();
    for (size_t i = 0; i < n; ++i) {
        // A member already marked has given its value away, so it must not collect values from
        // later ones.
        for (size_t j = i + 1; j < n && !drop[i]; ++j) {
            if (!drop[j] && members[i].key == members[j].key) {
                members[i].value = std::move(members[j].value);
                drop[j] = true;
            }
        }
    }
}

// Same result as the pairwise search. It sorts indices and leaves the members in place, so their
// order survives. The sort must be stable: within a run of equal keys, the first index is then the
// earliest position and the last index the latest. Keys b, a, b, a sort to 1, 3, 0, 2; member 1
// takes the value of 3, member 0 that of 2, and 3 and 2 are marked.
void findRepeatedKeysSorting(std::span<DBJsonMember> members, std::vector<bool>& drop) {
    const size_t n = members.size();
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return members[a].key < members[b].key; });
    for (size_t k = 0; k < n;) {
        size_t end = k + 1;
        while (end < n && members[order[end]].key == members[order[k]].key) {
            ++end;
        }
        if (end - k > 1) {
            // Only values move, never keys, so the key comparisons for the following runs still
            // hold.
            members[order[k]].value = std::move(members[order[end - 1]].value);
            for (size_t m = k + 1; m < end; ++m) {
                drop[order[m]] = true;
            }
        }
        k = end;
    }
}

// Closes the gaps in place, keeping the order. `out` never passes `i`, so a member is not
// overwritten before it has been looked at.
template <typename Drop>
void removeDropped(DBJsonVector<DBJsonMember>& members, const Drop& drop) {
    size_t out = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!drop[i]) {
            // Avoids moving a member onto itself; with nothing marked, no member moves at all.
            if (out != i) {
                members[out] = std::move(members[i]);
            }
            ++out;
        }
    }
    members.truncate(out);
}

// Keeps the first position of each key, holding that key's last value.
void dropRepeatedKeys(DBJsonVector<DBJsonMember>& members) {
    const size_t n = members.size();
    std::span<DBJsonMember> all(members.data(), n);
    if (n < 2) {
        return;
    }
    if (n <= kPairwiseLimit) {
        // At most kPairwiseLimit members get here, so a fixed bitset is large enough and needs no
        // allocation.
        std::bitset<kPairwiseLimit> drop;
        findRepeatedKeysPairwise(all, drop);
        if (drop.any()) {
            removeDropped(members, drop);
        }
        return;
    }
    std::vector<bool> drop(n, false);
    findRepeatedKeysSorting(all, drop);
    removeDropped(members, drop);
}

// Stands in for empty strings, which a DBJsonValue stores as a null pointer, so that string() can
// still return an address that outlives the call.
const std::string& emptyString() {
    static const std::string empty;
    return empty;
}

}  // namespace

static_assert(sizeof(DBJsonValue) == 16);

// The vector is taken by value, so its members can be moved out instead of copied. Both
// constructors merge repeated keys; find(), set() and the comparison rely on keys being unique.
DBJsonObject::DBJsonObject(std::vector<DBJsonMember> members)
    : members_(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end())) {
    dropRepeatedKeys(members_);
}

DBJsonObject::DBJsonObject(DBJsonVector<DBJsonMember> members) : members_(std::move(members)) {
    dropRepeatedKeys(members_);
}

std::span<const DBJsonMember> DBJsonObject::members() const {
    return std::span<const DBJsonMember>(members_.data(), members_.size());
}

// A linear search. The result points into members_, so it must not be kept across changes that
// move or remove members.
const DBJsonValue* DBJsonObject::find(std::string_view key) const {
    for (const DBJsonMember& member : members_) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

DBJsonValue* DBJsonObject::find(std::string_view key) {
    // Casting const away is sound because this overload is only called on a non-const object.
    return const_cast<DBJsonValue*>(std::as_const(*this).find(key));
}

// Replaces the value at the key's present position or appends a new member, so keys stay unique
// and keep their order.
void DBJsonObject::set(std::string key, DBJsonValue value) {
    for (DBJsonMember& member : members_) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    members_.push_back({std::move(key), std::move(value)});
}

bool operator==(const DBJsonObject& a, const DBJsonObject& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Member order does not matter: {"a":1,"b":2} equals {"b":2,"a":1}. As the sizes match and
    // keys are unique, finding each member of a in b is enough.
    return std::all_of(a.members_.begin(), a.members_.end(), [&](const DBJsonMember& member) {
        const DBJsonValue* other = b.find(member.key);
        return other && *other == member.value;
    });
}

// Infinities and NaN have no JSON form, so the value stays null for them.
DBJsonValue::DBJsonValue(double d) : scalar_{} {
    if (std::isfinite(d)) {
        new (&number_) DBJsonNumber(DBJsonNumber::fromDouble(d));
    }
}

DBJsonValue::DBJsonValue(std::string s) : boxed_() {
    boxed_.tag = static_cast<uint8_t>(Type::String);
    // An empty string allocates nothing; string() reads the null pointer back as "".
    boxed_.string = s.empty() ? nullptr : new std::string(std::move(s));
}

// A null pointer gives a JSON null, not an empty string.
DBJsonValue::DBJsonValue(const char* s) : DBJsonValue() {
    if (s) {
        *this = DBJsonValue(std::string(s));
    }
}

DBJsonValue::DBJsonValue(Array a) : boxed_() {
    boxed_.tag = static_cast<uint8_t>(Type::Array);
    // Built by placement new, since the Boxed constructor does not start the array's lifetime;
    // destroy() has to end it by hand in turn.
    new (&boxed_.array) Array(std::move(a));
}

DBJsonValue::DBJsonValue(DBJsonObject o) : boxed_() {
    boxed_.tag = static_cast<uint8_t>(Type::Object);
    new (&boxed_.object) DBJsonObject(std::move(o));
}

// A deep copy: strings get their own heap block, and arrays and objects copy what they hold
// through this constructor again.
DBJsonValue::DBJsonValue(const DBJsonValue& other) : scalar_{} {
    switch (other.type()) {
        case Type::Null:
        case Type::Bool:
            scalar_ = other.scalar_;
            break;
        case Type::Number:
            // No tag is set here because the number's own first byte, kTag, serves as the value's
            // kind.
            new (&number_) DBJsonNumber(other.number_);
            break;
        case Type::String:
            new (&boxed_) Boxed();
            boxed_.tag = other.boxed_.tag;
            boxed_.string = other.boxed_.string ? new std::string(*other.boxed_.string) : nullptr;
            break;
        case Type::Array:
            new (&boxed_) Boxed();
            boxed_.tag = other.boxed_.tag;
            new (&boxed_.array) Array(other.boxed_.array);
            break;
        case Type::Object:
            new (&boxed_) Boxed();
            boxed_.tag = other.boxed_.tag;
            new (&boxed_.object) DBJsonObject(other.boxed_.object);
            break;
    }
}

DBJsonValue::DBJsonValue(DBJsonValue&& other) noexcept : scalar_{} {
    moveFrom(other);
}

// The copy is complete before the old content is freed, so `other` may be an element of this
// value, and a copy that throws leaves this value as it was.
DBJsonValue& DBJsonValue::operator=(const DBJsonValue& other) {
    if (this != &other) {
        *this = DBJsonValue(other);
    }
    return *this;
}

DBJsonValue& DBJsonValue::operator=(DBJsonValue&& other) noexcept {
    if (this != &other) {
        // `other` may live inside this value: take it out before freeing what this holds.
        DBJsonValue taken;
        taken.moveFrom(other);
        destroy();
        // The old content, possibly including `other` itself, is gone by now; `taken` holds the
        // only representation left.
        moveFrom(taken);
    }
    return *this;
}

// Takes `other`'s representation, leaving it null; this must hold nothing.
void DBJsonValue::moveFrom(DBJsonValue& other) noexcept {
    switch (other.type()) {
        case Type::Null:
        case Type::Bool:
            scalar_ = other.scalar_;
            return;
        case Type::Number:
            new (&number_) DBJsonNumber(std::move(other.number_));
            break;
        case Type::String:
            new (&boxed_) Boxed();
            boxed_.tag = other.boxed_.tag;
            // The pointer is cleared in `other`, so the destroy() call below does not delete the
            // string that this value now owns.
            boxed_.string = std::exchange(other.boxed_.string, nullptr);
            break;
        case Type::Array:
            new (&boxed_) Boxed();
            boxed_.tag = other.boxed_.tag;
            new (&boxed_.array) Array(std::move(other.boxed_.array));
            break;
        case Type::Object:
            new (&boxed_) Boxed();
            boxed_.tag = other.boxed_.tag;
            new (&boxed_.object) DBJsonObject(std::move(other.boxed_.object));
            break;
    }
    // Moving from a number, array or object leaves an object behind whose lifetime must still be
    // ended before `other` can become null.
    other.destroy();
}

// Frees what the value holds and leaves it null.
void DBJsonValue::destroy() {
    switch (type()) {
        case Type::Null:
        case Type::Bool:
            break;
        case Type::Number:
            number_.~DBJsonNumber();
            break;
        case Type::String:
            // Null for an empty string, which delete accepts.
            delete boxed_.string;
            boxed_.~Boxed();
            break;
        case Type::Array:
            // The array goes before the Boxed around it, undoing the order of construction.
            boxed_.array.~Array();
            boxed_.~Boxed();
            break;
        case Type::Object:
            boxed_.object.~DBJsonObject();
            boxed_.~Boxed();
            break;
    }
    // A fresh Scalar marks the value as null, so destroying it again frees nothing.
    new (&scalar_) Scalar();
}

bool operator==(const DBJsonValue& a, const DBJsonValue& b) {
    // Kinds are not converted for comparison: true does not equal 1, and "1" does not equal 1.
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
        case DBJsonValue::Type::Null:
            return true;
        case DBJsonValue::Type::Bool:
            return a.scalar_.boolean == b.scalar_.boolean;
        case DBJsonValue::Type::Number:
            // Compares numeric values, not spelling, so 1.0 equals 1e0.
            return a.number_ == b.number_;
        case DBJsonValue::Type::String:
            // Goes through string() so that an empty string, stored as null, is never
            // dereferenced.
            return *a.string() == *b.string();
        case DBJsonValue::Type::Array:
            return a.boxed_.array == b.boxed_.array;
        case DBJsonValue::Type::Object:
            return a.boxed_.object == b.boxed_.object;
    }
    return false;
}

std::optional<bool> DBJsonValue::boolean() const {
    if (type() == Type::Bool) {
        return scalar_.boolean;
    }
    return std::nullopt;
}

// Null means that the value is not a string; an empty string yields a valid pointer.
const std::string* DBJsonValue::string() const {
    if (type() != Type::String) {
        return nullptr;
    }
    return boxed_.string ? boxed_.string : &emptyString();
}

// Gives null both for a missing key and for a value that is not an object, so callers need not
// check the type first.
const DBJsonValue* DBJsonValue::find(std::string_view key) const {
    const DBJsonObject* o = object();
    return o ? o->find(key) : nullptr;
}

DBJsonValue* DBJsonValue::find(std::string_view key) {
    DBJsonObject* o = object();
    return o ? o->find(key) : nullptr;
}

// Numbers are true unless they read as a zero double, so 1e-400, below the smallest subnormal, is
// false. Strings, nulls and containers are false, even the string "true".
bool DBJsonValue::boolValue() const {
    if (auto b = boolean()) {
        return *b;
    }
    const DBJsonNumber* n = number();
    return n && n->doubleValue() != 0;
}

// Reads true as 1 and false as 0; numbers are truncated and clamped, so -2.9 gives -2 and 1e30
// gives INT64_MAX. Other kinds give 0, and strings are not parsed: "12" gives 0.
int64_t DBJsonValue::int64Value() const {
    if (auto b = boolean()) {
        return *b ? 1 : 0;
    }
    const DBJsonNumber* n = number();
    return n ? n->int64Value() : 0;
}

// Follows the same rules as int64Value(), except that fractions are kept and the clamp is at the
// double range: 1e400 gives DBL_MAX.
double DBJsonValue::doubleValue() const {
    if (auto b = boolean()) {
        return *b ? 1 : 0;
    }
    const DBJsonNumber* n = number();
    return n ? n->doubleValue() : 0;
}

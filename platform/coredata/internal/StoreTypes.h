// What contexts and the store hand each other: row snapshots and the changes of one save
// (internal to the store).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/coredata/ObjectID.h"
#include "platform/foundation/Value.h"

namespace pf::detail {

// Bit i of a lazy-column mask: attribute i is a transformable value still in its stored form
// (the bytes as data), decoded only when read. Attributes past the mask's width are always
// decoded as they are fetched.
using LazyColumnMask = uint64_t;
inline constexpr size_t kLazyColumnCount = 64;
constexpr LazyColumnMask lazyColumnBit(size_t index) {
    return index < kLazyColumnCount ? LazyColumnMask{1} << index : 0;
}

// The attribute values of one object, in the entity's attribute order.
struct Snapshot {
    ObjectID id;
    std::vector<Value> values;
    LazyColumnMask undecoded = 0;  // see decodeStoredValue
};

// The value of a transformable attribute from its stored bytes (nil when unreadable).
Value decodeStoredValue(const Value& stored);

// Decodes in place every attribute still in its stored form.
void decodeAll(std::vector<Value>& values, LazyColumnMask& undecoded);

struct RelationshipChange {
    size_t relationship = 0;
    std::vector<ObjectID> added;
    std::vector<ObjectID> removed;
};

struct SaveInsert {
    ObjectID id;
    std::vector<Value> values;
    std::vector<std::vector<ObjectID>> relationships;  // by relationship index
};

struct SaveUpdate {
    ObjectID id;
    std::vector<std::pair<size_t, Value>> attributes;  // changed attributes only
    std::vector<RelationshipChange> relationships;
};

struct SaveRequest {
    std::vector<SaveInsert> inserts;
    std::vector<SaveUpdate> updates;
    std::vector<ObjectID> deletes;
    bool isEmpty() const { return inserts.empty() && updates.empty() && deletes.empty(); }
};

// Inserts that a uniqueness constraint turned into updates of an existing object.
struct SaveOutcome {
    std::vector<std::pair<ObjectID, ObjectID>> merged;  // inserted ID, existing ID
};

}  // namespace pf::detail

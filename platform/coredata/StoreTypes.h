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

// The attribute values of one object, in the entity's attribute order.
struct Snapshot {
    ObjectID id;
    std::vector<Value> values;
    // Bit i set: attribute i is a transformable value still in its stored form (the bytes as
    // data), decoded only when read; see decodeStoredValue.
    uint64_t undecoded = 0;
};

// The value of a transformable attribute from its stored bytes (nil when unreadable).
Value decodeStoredValue(const Value& stored);

// Decodes in place every attribute still in its stored form.
void decodeAll(std::vector<Value>& values, uint64_t& undecoded);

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

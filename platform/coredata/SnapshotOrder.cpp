/*
 * Orders fetched rows in memory, by each sort descriptor in turn and then by object ID to settle
 * ties. SnapshotOrder compares two whole snapshots, while SortKey takes a value's native form out
 * once so that repeated comparisons are cheap. sortSnapshots turns descriptors into attribute
 * positions and leaves the sorting to sortRows.
 */
#include "platform/coredata/internal/SnapshotOrder.h"

#include "platform/coredata/Comparison.h"
#include "platform/coredata/internal/ObjectIDImpl.h"

namespace pf::detail {

bool idOrder(const ObjectID& a, const ObjectID& b) {
    int64_t pa = a.primaryKey(), pb = b.primaryKey();
    // Key 0 means unsaved, and unsaved objects go last: keys 9, 0 and 4 end up as 4, 9, 0. Two
    // unsaved ones are told apart by serial.
    if ((pa == 0) != (pb == 0)) {
        return pa != 0;
    }
    if (pa != pb) {
        return pa < pb;
    }
    return a.resolved()->serial < b.resolved()->serial;
}

SnapshotOrder::SnapshotOrder(const std::vector<SortDescriptor>& sort,
                             const EntityDescription& entity) {
    for (const SortDescriptor& d : sort) {
        keys_.emplace_back(entity.attribute(d.key)->index, d.ascending);
    }
}

bool SnapshotOrder::operator()(const Snapshot& a, const Snapshot& b) const {
    for (const auto& [index, ascending] : keys_) {
        int c = compareForSort(a.values[index], b.values[index]);
        if (c != 0) {
            return ascending ? c < 0 : c > 0;
        }
    }
    return idOrder(a.id, b.id);
}

// Keeps a pointer to the value, so the value must outlive the key and stay where it is.
SortKey::SortKey(const Value& v) : type_(v.type()), value_(&v) {
    switch (type_) {
        case Value::Type::Date:
            real_ = v.date()->timeIntervalSinceReferenceDate();
            break;
        case Value::Type::Real:
            real_ = *v.real();
            break;
        case Value::Type::Integer:
            integer_ = *v.integer();
            break;
        case Value::Type::String:
            string_ = v.string();
            break;
        default:
            break;
    }
}

int SortKey::compare(const SortKey& o) const {
    auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    // Only equal types can use the extracted forms. Mixed types, and types without a case here, go
    // to compareForSort.
    if (type_ == o.type_) {
        switch (type_) {
            case Value::Type::Date:
            case Value::Type::Real:
                return order(real_, o.real_);
            case Value::Type::Integer:
                return order(integer_, o.integer_);
            case Value::Type::String:
                return order(string_->compare(*o.string_), 0);
            default:
                break;
        }
    }
    return compareForSort(*value_, *o.value_);
}

void sortSnapshots(std::vector<Snapshot>& rows, size_t first,
                   const std::vector<SortDescriptor>& sort, const EntityDescription& entity) {
    std::vector<size_t> positions;
    for (const SortDescriptor& d : sort) {
        positions.push_back(entity.attribute(d.key)->index);
    }
    sortRows(
        rows, first, sort, positions, [](const Snapshot& s) -> const auto& { return s.values; },
        [](const Snapshot& s) -> const ObjectID& { return s.id; });
}

}  // namespace pf::detail

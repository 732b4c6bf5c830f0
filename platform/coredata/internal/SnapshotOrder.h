// The order of fetched rows: the sort descriptors, then saved rows by primary key (as the
// store's ORDER BY ends), then unsaved objects in creation order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/internal/StoreTypes.h"

namespace pf::detail {

// Saved objects first by primary key, then unsaved ones in creation order, so results do not
// depend on hashing.
bool idOrder(const ObjectID& a, const ObjectID& b);

class SnapshotOrder {
  public:
    SnapshotOrder(const std::vector<SortDescriptor>& sort, const EntityDescription& entity);
    bool operator()(const Snapshot& a, const Snapshot& b) const;

  private:
    std::vector<std::pair<size_t, bool>> keys_;
};

// One row's value of one sort key, copied out of the row: numbers and strings are compared
// directly, anything else through its value (which must outlive the key).
class SortKey {
  public:
    explicit SortKey(const Value& v);
    int compare(const SortKey& o) const;

  private:
    Value::Type type_;
    double real_ = 0;
    int64_t integer_ = 0;
    const std::string* string_ = nullptr;
    const Value* value_;
};

// Sorts rows [first, end) in the order above, by keys copied out of them first so that
// comparisons do not chase each row's values. `values(row)` is a row's value vector and
// `positions[j]` where sort descriptor j's value sits in it; `id(row)` is its object ID.
template <typename Row, typename ValuesOf, typename IDOf>
void sortRows(std::vector<Row>& rows, size_t first, const std::vector<SortDescriptor>& sort,
              const std::vector<size_t>& positions, ValuesOf values, IDOf id) {
    const size_t n = rows.size() - first;
    const size_t k = positions.size();
    std::vector<SortKey> keys;
    keys.reserve(n * k);
    std::vector<int64_t> primaryKeys(n);
    for (size_t i = 0; i < n; ++i) {
        const Row& row = rows[first + i];
        for (size_t position : positions) {
            keys.emplace_back(values(row)[position]);
        }
        primaryKeys[i] = id(row).primaryKey();
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t j = 0; j < k; ++j) {
            int c = keys[a * k + j].compare(keys[b * k + j]);
            if (c != 0) {
                return sort[j].ascending ? c < 0 : c > 0;
            }
        }
        if (primaryKeys[a] != 0 && primaryKeys[b] != 0) {
            return primaryKeys[a] < primaryKeys[b];
        }
        return idOrder(id(rows[first + a]), id(rows[first + b]));
    });
    std::vector<Row> sorted;
    sorted.reserve(n);
    for (size_t i : order) {
        sorted.push_back(std::move(rows[first + i]));
    }
    std::move(sorted.begin(), sorted.end(), rows.begin() + static_cast<std::ptrdiff_t>(first));
}

void sortSnapshots(std::vector<Snapshot>& rows, size_t first,
                   const std::vector<SortDescriptor>& sort, const EntityDescription& entity);

}  // namespace pf::detail

// Writes one save's rows inside the store's open transaction: deletes, inserts (an insert whose
// unique key is already stored becomes an update of that row), the inserts' relationships, then
// updates (internal to the store).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/coredata/internal/ObjectIDImpl.h"
#include "platform/coredata/internal/SQLiteStatement.h"
#include "platform/coredata/internal/StoreSchema.h"
#include "platform/coredata/internal/StoreTypes.h"

namespace pf::detail {

class StoreSaveWriter {
  public:
    explicit StoreSaveWriter(SQLiteConnection& db) : db_(db) {}

    // Each step stops at the first failure: false, with `failure()` and `failedStep()` set.
    bool deleteObjects(const std::vector<ObjectID>& deletes);
    bool insertObjects(const std::vector<SaveInsert>& inserts);
    bool writeInsertRelationships(const std::vector<SaveInsert>& inserts);
    // Updates in two steps: attribute values before the inserts, so that an insert is matched
    // against the keys stored rows hold after this save (a key moved away by an update is
    // free); relationships after, when the inserted rows they may point to exist.
    bool applyUpdatedAttributes(const std::vector<SaveUpdate>& updates);
    bool applyUpdatedRelationships(const std::vector<SaveUpdate>& updates);

    Error& failure() { return failure_; }
    const std::string& failedStep() const { return failedStep_; }

    // Keys given to inserts by this save, and the inserts merged into stored rows (by index).
    int64_t assignedKey(const ObjectID& id) const;
    const std::vector<std::pair<size_t, int64_t>>& mergedInserts() const { return mergedInserts_; }
    bool isMerged(size_t insertIndex) const { return merged_.count(insertIndex) > 0; }

  private:
    int64_t keyOf(const ObjectID& id) const;
    bool deleteJoinRows(const EntityDescription& entity, int64_t pk);
    bool findStoredDuplicate(const SaveInsert& insert, int64_t& existing);
    bool mergeInsert(size_t index, const SaveInsert& insert, int64_t existing);
    bool insertRow(const SaveInsert& insert);
    bool writeJoin(const RelationshipDescription& r, int64_t owner, const ObjectID& target,
                   bool add);
    bool updateAttributes(const SaveUpdate& update, int64_t pk);
    bool updateRelationships(const SaveUpdate& update, int64_t pk);
    bool fail(std::string step) {
        failedStep_ = std::move(step);
        return false;
    }

    SQLiteConnection& db_;
    Error failure_;
    std::string failedStep_;
    std::unordered_map<const ObjectIDImpl*, int64_t> assigned_;
    std::vector<std::pair<size_t, int64_t>> mergedInserts_;  // insert index, existing key
    std::unordered_set<size_t> merged_;
};

}  // namespace pf::detail

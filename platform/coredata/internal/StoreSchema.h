// Tables of a store file: creating them for a model, adding what a newer model version needs,
// and the store's own metadata table (internal to the store).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/internal/SQLiteStatement.h"

namespace pf::detail {

struct StoreInfo {
    bool exists = false;  // the file holds a store (a metadata table)
    std::string modelName;
    int version = 0;
    std::string uuid;
    Value::Dictionary userInfo;
};

// Reads the metadata table; a file with tables of its own but no metadata table is refused.
bool readStoreInfo(SQLiteConnection& db, StoreInfo& info, Error* error);
bool writeStoreInfo(SQLiteConnection& db, const StoreInfo& info, Error* error);
bool writeUserInfo(SQLiteConnection& db, const Value::Dictionary& userInfo, Error* error);

// Creates missing tables, columns (filled with their defaults) and indexes. Rows that break a
// newly declared uniqueness constraint are reduced to the oldest one first.
bool updateSchema(SQLiteConnection& db, const ManagedObjectModel& model, Error* error);

// A many-to-many relationship's join table has columns "a" and "b": the row for `owner` (an
// object of the relationship's entity) and `target`, and the columns of each side.
std::vector<Value> joinRow(const RelationshipDescription& r, int64_t owner, int64_t target);
std::string ownColumn(const RelationshipDescription& r);
std::string otherColumn(const RelationshipDescription& r);

}  // namespace pf::detail

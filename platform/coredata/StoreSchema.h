// Tables of a store file: creating them for a model, adding what a newer model version needs,
// and the store's own metadata table (internal to the store).
#pragma once

#include <string>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/SQLiteStatement.h"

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

}  // namespace pf::detail

// Error codes of the object store, in the platform's Cocoa error domain, with the helpers
// that build them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"

namespace pf {

enum CoreDataErrorCode : int64_t {
    kFormattingError = 2048,  // a predicate format string that does not parse
    kManagedObjectValidationError = 1550,
    kManagedObjectConstraintMergeError = 133021,
    kPersistentStoreIncompatibleSchemaError = 134020,
    kPersistentStoreSaveError = 134030,
    kCoreDataError = 134060,
    kPersistentStoreOpenError = 134080,
    kPersistentStoreIncompatibleVersionHashError = 134100,
    kMigrationError = 134110,
    kSQLiteError = 134180,
};

inline Error coreDataError(int64_t code, std::string description, std::string reason = {}) {
    return Error(kCocoaErrorDomain, code, std::move(description), std::move(reason));
}

}  // namespace pf

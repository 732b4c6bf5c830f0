/*
 * Fills in creationYear for each entry row while a version 1 store is migrated. The step walks the
 * entries, reads the creation date of each, turns it into a year and writes that back to the same
 * migration object.
 */
#include "VLCore/CoreData/Migration_v1tov2.h"

#include "VLCore/CoreData/VLEntry.h"
#include "platform/foundation/Calendar.h"

pf::Value Migration_v1tov2::creationYearForCreationDate(const pf::Value& date) const {
    std::optional<pf::Date> d = date.date();
    return d ? pf::Value(pf::Calendar::current().year(*d)) : pf::Value();
}

// The policy object lives inside the outer function, so the inner callback can hold it by
// reference while forEachObject runs. The walk's result is returned as it is, with error passed
// along for it to fill.
pf::MigrationStep Migration_v1tov2::migrationStep() {
    return {1, [](pf::StoreMigration& migration, pf::Error* error) {
                Migration_v1tov2 policy;
                return migration.forEachObject(
                    VLEntry::entityName(),
                    [&](pf::MigrationObject& object) {
                        object.setValue(VLEntryAttributes::creationYear,
                                        policy.creationYearForCreationDate(
                                            object.value(VLEntryAttributes::creationDate)));
                    },
                    error);
            }};
}

// The custom part of migrating a version-1 journal index store: every JournalEntry gets
// creationYear from its creationDate.
#pragma once

#include "platform/coredata/StoreMigration.h"
#include "platform/foundation/Value.h"

class Migration_v1tov2 {
  public:
    // The year of `date` in the current calendar, as a number; nil for anything but a date.
    pf::Value creationYearForCreationDate(const pf::Value& date) const;

    // The step from version 1, for the store's options.
    static pf::MigrationStep migrationStep();
};

// The journal index's object model "JournalEntry": entities JournalEntry (VLEntry) and Tag
// (VLTag), many-to-many through tags / entries. Version 2 is current; version 1 lacks
// creationYear and is kept (with plain objects) so that older stores can be made in tests
// and migrated.
#pragma once

#include <memory>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/StoreMigration.h"

inline constexpr const char* kVLJournalModelName = "JournalEntry";
inline constexpr int kVLJournalModelVersion = 2;

std::shared_ptr<const pf::ManagedObjectModel> VLJournalEntryModel(
    int version = kVLJournalModelVersion);

// The options a journal index store opens with: the custom step from version 1.
pf::StoreOptions VLJournalEntryStoreOptions();

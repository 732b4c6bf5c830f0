// Pieces shared by the journal index's source files (not for other folders).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VLCore/CoreData/VLJournalModelNames.h"
#include "VLCore/Model/VLJournalIndex.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// The modification dates the contents of an entry's files belong to (nullopt: no file).
struct VLJournalIndex::FileDates {
    std::optional<pf::Date> entry;
    std::optional<pf::Date> photo;
    friend bool operator==(const FileDates&, const FileDates&) = default;
};

namespace vlindex {

std::string stringValue(const pf::ManagedObject& object, std::string_view key);
std::optional<pf::Date> dateValue(const pf::ManagedObject& object, std::string_view key);
pf::Value dateOrNull(const std::optional<pf::Date>& date);
// Sets the attribute only when the value differs, so that unchanged rows stay unchanged.
void setIfDifferent(pf::ManagedObject& object, std::string_view key, pf::Value value);

// `key == value`, built without parsing a format string.
pf::PredicatePtr equalTo(std::string_view key, pf::Value value);

// Lower-cased as tag groups are keyed.
std::string normalizedTagName(std::string_view name);

// True for VLErrorDomain code 8: the file is in iCloud but not downloaded yet.
bool isNotDownloadedError(const pf::Error& error);

}  // namespace vlindex

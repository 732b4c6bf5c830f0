/*
 * Helpers that read row attributes as typed values, write them back only when they differ, and
 * build the keys, predicates and error checks the index's source files share.
 */
#include "VLCore/Model/VLJournalIndexInternal.h"

#include "VLCore/Model/VLErrors.h"
#include "platform/coredata/Predicate.h"
#include "platform/foundation/UTF16.h"

namespace vlindex {

// A missing value and one that is not a string both come back as an empty string, so callers test
// for empty.
std::string stringValue(const pf::ManagedObject& object, std::string_view key) {
    pf::Value value = object.valueForKey(key);
    const std::string* s = value.string();
    return s ? *s : std::string();
}

std::optional<pf::Date> dateValue(const pf::ManagedObject& object, std::string_view key) {
    return object.valueForKey(key).date();
}

pf::Value dateOrNull(const std::optional<pf::Date>& date) {
    return date ? pf::Value(*date) : pf::Value();
}

void setIfDifferent(pf::ManagedObject& object, std::string_view key, pf::Value value) {
    if (!(object.valueForKey(key) == value)) {
        object.setValue(std::move(value), key);
    }
}

pf::PredicatePtr equalTo(std::string_view key, pf::Value value) {
    pf::Expression constant;            // filled in place: a moved-from temporary trips g++ 12's
    constant.value = std::move(value);  // false "maybe uninitialized" at -O3
    return pf::Predicate::comparison(pf::Expression::keyPath(key), pf::ComparisonOperator::Equal,
                                     std::move(constant));
}

// Names differing only in case share one key: "Work" and "WORK" both give "work".
std::string normalizedTagName(std::string_view name) {
    return pf::UTF16::lowercase(name);
}

bool isNotDownloadedError(const pf::Error& error) {
    return error.is(VLErrorDomain, VLErrorNotDownloaded);
}

}  // namespace vlindex

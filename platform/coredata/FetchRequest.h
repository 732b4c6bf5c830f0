// What to fetch from a context: an entity, an optional predicate, a sort order and a limit;
// for value fetches, one property and whether repeated values collapse; for ID fetches, the
// attributes to read beside each object ID.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/coredata/ObjectID.h"
#include "platform/coredata/Predicate.h"

namespace pf {

struct SortDescriptor {
    std::string key;  // an attribute of the fetched entity
    bool ascending = true;
};

struct FetchRequest {
    FetchRequest() = default;
    explicit FetchRequest(std::string entity, PredicatePtr p = nullptr,
                          std::vector<SortDescriptor> sort = {})
        : entityName(std::move(entity)),
          predicate(std::move(p)),
          sortDescriptors(std::move(sort)) {}

    std::string entityName;
    PredicatePtr predicate;  // nullptr: every object of the entity
    std::vector<SortDescriptor> sortDescriptors;
    size_t fetchLimit = 0;  // 0: no limit

    // For ManagedObjectContext::fetchValues: the attribute to read and whether equal values
    // are returned once (then the sort may only use that attribute).
    std::string propertyToFetch;
    bool returnsDistinctResults = false;

    // For ManagedObjectContext::fetchObjectIDs: the attributes returned with each ID, in this
    // order. Only these (and the sort keys) are read from the store.
    std::vector<std::string> propertiesToFetch;
};

// One row of an ID fetch: the object and the values of FetchRequest::propertiesToFetch.
struct ObjectIDRow {
    ObjectID objectID;
    std::vector<Value> values;
};

}  // namespace pf

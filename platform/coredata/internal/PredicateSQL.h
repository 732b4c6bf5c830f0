// Compiles predicates and sort orders of fetch requests into SQL over the store's tables
// (internal to the store). Names are checked against the model and quoted; values are
// always bound, never written into the SQL text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObjectModel.h"

namespace pf::detail {

struct SQLFragment {
    std::string sql;
    std::vector<Value> bindings;
    // Set when a long IN list is tested row by row: every row is read anyway, and reading
    // the table in its own order and sorting after beats walking a sort index's random order.
    bool testsEveryRow = false;
    // Set to only check names and values: long lists are then not encoded for binding.
    bool checkOnly = false;
    // The attributes of the fetched entity's own table that the condition reads (by index).
    std::vector<size_t> ownColumns;
};

// The SQL condition of `predicate` for rows of `entity` under the table alias t0. Fails with
// kCoreDataError when a key path is not in the model or a value does not fit its attribute.
// `tableRows`, when given, estimates the rows of the entity's table; it is asked only for long
// IN lists, which are cheaper to test row by row than to look up once they cover much of it.
bool compilePredicate(const Predicate& predicate, const EntityDescription& entity, SQLFragment& out,
                      Error* error, const std::function<size_t()>& tableRows = {});

// " ORDER BY ..." (ending with the primary key, so ties come out in a fixed order).
bool compileSort(const std::vector<SortDescriptor>& sort, const EntityDescription& entity,
                 std::string& out, Error* error);

// Checks a whole fetch request against the model.
bool validateFetchRequest(const FetchRequest& request, const EntityDescription& entity,
                          Error* error);

}  // namespace pf::detail

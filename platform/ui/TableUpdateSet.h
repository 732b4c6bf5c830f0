// The changes of one table batch update, the platform's consistency rules for them, and how
// an old row or section finds its place after them. Deletes and reloads name rows and sections
// as they were before the update, inserts as they are after it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"

namespace pf::ui {

struct TableUpdateSet {
    std::set<IndexPath> insertRows, deleteRows, reloadRows;
    std::set<size_t> insertSections, deleteSections, reloadSections;
    bool empty() const {
        return insertRows.empty() && deleteRows.empty() && reloadRows.empty() &&
               insertSections.empty() && deleteSections.empty() && reloadSections.empty();
    }
};

// The message the platform stops with when `update` does not lead from the row counts
// `before` to `after` (one count per section); nullopt when it does.
std::optional<std::string> validateTableUpdate(const std::vector<size_t>& before,
                                               const std::vector<size_t>& after,
                                               const TableUpdateSet& update);

// Where an old section is after the update; nullopt when it was deleted.
std::optional<size_t> sectionAfterUpdate(size_t section, const TableUpdateSet& update);
// Where an old row is after the update; nullopt when it or its section was deleted or
// reloaded (a reloaded row gets a fresh cell).
std::optional<IndexPath> rowAfterUpdate(IndexPath path, const TableUpdateSet& update);

}  // namespace pf::ui

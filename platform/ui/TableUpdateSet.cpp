// The consistency check of table batch updates and the mapping of rows across them.
#include "platform/ui/TableUpdateSet.h"

#include <algorithm>
#include <cstdio>

namespace pf::ui {

namespace {

// Builds a message in a fixed buffer: snprintf cuts it off after 511 characters and always ends it
// with a null. The arguments go through C varargs, so each must match its pattern exactly: size_t
// with %zu, const char* with %s. A std::string cannot be passed.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

// Checks deletes and reloads against the old section count and inserts against the new one,
// because the two kinds are numbered on different sides of the update. The first failure found is
// the one reported.
std::optional<std::string> checkSections(size_t before, size_t after, const TableUpdateSet& u) {
    for (size_t s : u.deleteSections)
        if (s >= before)
            return format(
                "attempt to delete section %zu, but there are only %zu sections before "
                "the update",
                s, before);
    for (size_t s : u.reloadSections)
        if (s >= before)
            return format(
                "attempt to reload section %zu, but there are only %zu sections before "
                "the update",
                s, before);
    for (size_t s : u.insertSections)
        if (s >= after)
            return format(
                "attempt to insert section %zu but there are only %zu sections after "
                "the update",
                s, after);
    // Written with sums so that no unsigned subtraction can wrap below zero. With 3 sections
    // before, 1 deleted and 2 inserted, 4 after is accepted because 4 + 1 equals 3 + 2.
    if (after + u.deleteSections.size() != before + u.insertSections.size())
        return format(
            "Invalid update: invalid number of sections.  The number of sections "
            "contained in the table view after the update (%zu) must be equal to the "
            "number of sections contained in the table view before the update (%zu), "
            "plus or minus the number of sections inserted or deleted (%zu inserted, "
            "%zu deleted).",
            after, before, u.insertSections.size(), u.deleteSections.size());
    return std::nullopt;
}

// Shared by row deletes and reloads, with `verb` filling in the message. The section is tested
// first, since before[p.section] may be read only once it is known to exist.
std::optional<std::string> checkOldRows(const std::vector<size_t>& before,
                                        const std::set<IndexPath>& rows, const char* verb) {
    for (const IndexPath& p : rows) {
        if (p.section >= before.size())
            return format(
                "attempt to %s row %zu from section %zu, but there are only %zu "
                "sections before the update",
                verb, p.row, p.section, before.size());
        if (p.row >= before[p.section])
            return format(
                "attempt to %s row %zu from section %zu which only contains %zu rows "
                "before the update",
                verb, p.row, p.section, before[p.section]);
    }
    return std::nullopt;
}

std::optional<std::string> checkRows(const std::vector<size_t>& before,
                                     const std::vector<size_t>& after, const TableUpdateSet& u) {
    if (auto m = checkOldRows(before, u.deleteRows, "delete"))
        return m;
    if (auto m = checkOldRows(before, u.reloadRows, "reload"))
        return m;
    // Only a delete and a reload can clash on one path, as both name old rows. An insert may
    // repeat a deleted path, because it counts rows after the update.
    for (const IndexPath& p : u.reloadRows)
        if (u.deleteRows.count(p))
            return "attempt to delete and reload the same index path (" + p.description() + ")";
    for (const IndexPath& p : u.insertRows) {
        if (p.section >= after.size())
            return format(
                "attempt to insert row %zu into section %zu, but there are only %zu "
                "sections after the update",
                p.row, p.section, after.size());
        if (p.row >= after[p.section])
            return format(
                "attempt to insert row %zu into section %zu, but there are only %zu "
                "rows in section %zu after the update",
                p.row, p.section, after[p.section], p.section);
    }
    return std::nullopt;
}

// `section` must be in the numbering of the set passed in: new for inserted rows, old for deleted
// ones.
size_t countIn(const std::set<IndexPath>& rows, size_t section) {
    return size_t(std::count_if(rows.begin(), rows.end(),
                                [&](const IndexPath& p) { return p.section == section; }));
}

}  // namespace

// Runs the range checks first, then balances the row count of each old section that survives. The
// order matters: once checkSections has passed, sectionAfterUpdate can only answer an index inside
// `after`, so the lookups in the loop need no test of their own. Rows in newly inserted sections
// are not balanced, as no old count exists for them.
std::optional<std::string> validateTableUpdate(const std::vector<size_t>& before,
                                               const std::vector<size_t>& after,
                                               const TableUpdateSet& u) {
    if (auto m = checkSections(before.size(), after.size(), u))
        return m;
    if (auto m = checkRows(before, after, u))
        return m;
    for (size_t old = 0; old < before.size(); ++old) {
        // A reloaded section may come back with a different number of rows without naming any row
        // change.
        if (u.reloadSections.count(old))
            continue;
        auto now = sectionAfterUpdate(old, u);
        if (!now)
            continue;
        size_t inserted = countIn(u.insertRows, *now), deleted = countIn(u.deleteRows, old);
        // Also kept as sums against wrapping. A section of 5 rows with 2 deleted and 1 inserted
        // must end with 4, since 4 + 2 equals 5 + 1.
        if (after[*now] + deleted != before[old] + inserted)
            return format(
                "Invalid update: invalid number of rows in section %zu.  The number of "
                "rows contained in an existing section after the update (%zu) must be "
                "equal to the number of rows contained in that section before the "
                "update (%zu), plus or minus the number of rows inserted or deleted "
                "from that section (%zu inserted, %zu deleted).",
                *now, after[*now], before[old], inserted, deleted);
    }
    return std::nullopt;
}

// Closes the gaps left by deletes, then makes room for inserts. With section 1 deleted and 0 and 2
// inserted, old section 2 drops to 1, moves to 2 for the insert at 0, then to 3 for the insert at
// 2. Taking the inserts in descending order would wrongly give 2.
std::optional<size_t> sectionAfterUpdate(size_t section, const TableUpdateSet& u) {
    if (u.deleteSections.count(section))
        return std::nullopt;
    size_t now = section - size_t(std::count_if(u.deleteSections.begin(), u.deleteSections.end(),
                                                [&](size_t s) { return s < section; }));
    for (size_t s : u.insertSections)  // ascending
        if (s <= now)
            ++now;
    return now;
}

// Works like sectionAfterUpdate, one level down. Old row 3, with row 0 deleted and rows 1 and 3
// inserted, goes to 2, then 3, then 4. Deletes are matched by the old section number and inserts
// by the new one.
std::optional<IndexPath> rowAfterUpdate(IndexPath path, const TableUpdateSet& u) {
    if (u.reloadSections.count(path.section) || u.deleteRows.count(path) ||
        u.reloadRows.count(path))
        return std::nullopt;
    auto section = sectionAfterUpdate(path.section, u);
    if (!section)
        return std::nullopt;
    size_t row = path.row;
    // Compares with the unchanged path.row, not the shrinking `row`, because all deletes use old
    // numbers. For old row 3 with rows 1 and 2 deleted, comparing with `row` would miss the second
    // delete.
    for (const IndexPath& d : u.deleteRows)
        if (d.section == path.section && d.row < path.row)
            --row;
    for (const IndexPath& i : u.insertRows)  // ascending within the section
        if (i.section == *section && i.row <= row)
            ++row;
    return IndexPath{*section, row};
}

}  // namespace pf::ui

// OrderedRows: an entity's ordered indexes read once into memory and matched against long
// string lists.
#include "platform/coredata/internal/OrderedRows.h"

#include <algorithm>

#include "platform/coredata/Predicate.h"
#include "platform/coredata/internal/PredicateSQL.h"
#include "platform/coredata/internal/StoreTypes.h"

namespace pf::detail {

namespace {

// Shorter lists are looked up in the attribute's own index faster than any walk.
constexpr size_t kLongList = 64;

// The place of `attribute` among the index's elements, or nullopt.
std::optional<size_t> elementOf(const std::vector<std::pair<size_t, bool>>& elements,
                                size_t attribute) {
    for (size_t e = 0; e < elements.size(); ++e) {
        if (elements[e].first == attribute) {
            return e;
        }
    }
    return std::nullopt;
}

}  // namespace

// Accepts one shape of request: a single string attribute tested against a long constant list,
// sorted exactly like an ordered index that also holds every selected attribute. Anything else
// gives nullopt.
std::optional<OrderedRows::Listed> OrderedRows::listed(const FetchRequest& request,
                                                       const EntityDescription& entity,
                                                       const std::vector<size_t>& selected) {
    const Predicate* p = request.predicate.get();
    // A list's own "no filter" is an always-true predicate that joins the list with AND.
    if (p && p->kind() == Predicate::Kind::And) {
        // Looks for the one part that is not always true. A second such part rules the request
        // out, and if there is none, p becomes null and is rejected below.
        const Predicate* only = nullptr;
        for (const PredicatePtr& part : p->subpredicates()) {
            if (part->kind() != Predicate::Kind::True) {
                if (only) {
                    return std::nullopt;
                }
                only = part.get();
            }
        }
        p = only;
    }
    // Options and ANY are excluded because fetch looks strings up directly, and a one-step key
    // path keeps the attribute on this entity rather than across a relationship.
    if (!p || p->kind() != Predicate::Kind::Comparison || p->op() != ComparisonOperator::In ||
        p->options() || p->isAny() || p->lhs().kind != Expression::Kind::KeyPath ||
        p->lhs().path.size() != 1 || p->rhs().kind != Expression::Kind::Constant) {
        return std::nullopt;
    }
    const Value::Array* list = p->rhs().value.array();
    const AttributeDescription* attribute = entity.attribute(p->lhs().path.front());
    // A list of 64 items qualifies and one of 63 does not. Every item must be a string because
    // fetch dereferences item.string() without checking.
    if (!list || list->size() < kLongList || !attribute ||
        attribute->type != AttributeType::String ||
        !std::all_of(list->begin(), list->end(), [](const Value& v) { return v.string(); })) {
        return std::nullopt;
    }
    const auto& indexes = entity.orderedIndexes();
    for (size_t i = 0; i < indexes.size(); ++i) {
        const auto& elements = indexes[i];
        // Number, keys and directions must all agree: an index on two attributes does not serve a
        // sort by the first alone.
        bool order = elements.size() == request.sortDescriptors.size();
        for (size_t s = 0; order && s < elements.size(); ++s) {
            const SortDescriptor& d = request.sortDescriptors[s];
            const AttributeDescription* key = entity.attribute(d.key);
            order = key && key->index == elements[s].first && d.ascending == elements[s].second;
        }
        std::optional<size_t> element = elementOf(elements, attribute->index);
        // fetch dereferences the element of each selected attribute, so one missing from the index
        // must be ruled out here. An empty selection passes.
        bool covers = std::all_of(selected.begin(), selected.end(),
                                  [&](size_t a) { return elementOf(elements, a).has_value(); });
        if (order && element && covers) {
            return Listed{i, *element, list};
        }
    }
    return std::nullopt;
}

// Returns the cached rows of one index, reading them again when the database has changed since.
// nullptr means they cannot be used now, and fetch then reports false.
OrderedRows::Rows* OrderedRows::current(SQLiteConnection& db, const EntityDescription& entity,
                                        size_t index) {
    // Inside a transaction the connection sees its own changes, which a rollback takes back
    // without a trace in either stamp.
    if (!sqlite3_get_autocommit(db.handle())) {
        return nullptr;
    }
    SQLiteStatement version = db.prepare("PRAGMA data_version", nullptr);
    if (!version || version.step() != SQLITE_ROW) {
        return nullptr;
    }
    // Two stamps are needed: data_version moves when another connection commits, and the total
    // change count moves with this connection's own writes.
    int64_t dataVersion = version.columnInt(0);
    int64_t changes = sqlite3_total_changes64(db.handle());
    Rows& rows = rows_[{&entity, index}];
    if (rows.dataVersion == dataVersion && rows.changes == changes) {
        return &rows;
    }
    const auto& elements = entity.orderedIndexes()[index];
    const auto& attributes = entity.attributes();
    std::vector<SortDescriptor> sort;
    std::string select = "t0.pf_pk";
    for (const auto& [attribute, ascending] : elements) {
        sort.push_back({attributes[attribute].name, ascending});
        select += ", t0." + quoteIdentifier(attributes[attribute].name);
    }
    std::string order;
    if (!compileSort(sort, entity, order, nullptr)) {
        return nullptr;
    }
    // The same order, ties by primary key included, as a fetch sorted by the index gets.
    SQLiteStatement stmt =
        db.prepare("SELECT " + select + " FROM " + quoteIdentifier(entity.name()) + " t0" + order,
                   nullptr, false);
    if (!stmt) {
        return nullptr;
    }
    // Filled on the side, so the cached entry is replaced only after the whole scan has succeeded.
    Rows fresh;
    fresh.dataVersion = dataVersion;
    fresh.changes = changes;
    fresh.columns.resize(elements.size());
    fresh.rowsOf.resize(elements.size());
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        fresh.keys.push_back(stmt.columnInt(0));
        for (size_t e = 0; e < elements.size(); ++e) {
            const AttributeDescription& a = attributes[elements[e].first];
            // Column 0 is the primary key, so index element 0 is read from column 1.
            int column = static_cast<int>(e) + 1;
            fresh.columns[e].push_back(a.type == AttributeType::Transformable
                                           ? decodeStoredValue(stmt.columnData(column))
                                           : stmt.column(column, a.type));
        }
    }
    // The scan ended early, so the entry is dropped and a partial result is never served.
    if (rc != SQLITE_DONE) {
        rows_.erase({&entity, index});
        return nullptr;
    }
    // One empty ID per row; fetch creates each when the row is first returned.
    fresh.ids.resize(fresh.keys.size());
    rows = std::move(fresh);
    return &rows;
}

OrderedRows::StringRows::StringRows(const std::vector<Value>& column) {
    // A power of two at least twice the row count, so that the mask works and probing always meets
    // an empty slot. For 20 rows the size goes 16, 32, 64.
    size_t size = 16;
    while (size < column.size() * 2) {
        size *= 2;
    }
    slots_.assign(size, 0);
    mask_ = size - 1;
    // Nulls and values of other types never equal a string of the list.
    for (size_t row = 0; row < column.size(); ++row) {
        if (const std::string* s = column[row].string()) {
            const uint64_t h = std::hash<std::string_view>()(*s);
            size_t i = h & mask_;
            while (slots_[i]) {
                i = (i + 1) & mask_;
            }
            // The upper half keeps the hash's high 32 bits and the lower half holds row + 1, so
            // row 0 is stored as 1 and a zero slot always means empty. Rows with equal strings
            // each take their own slot, so row + 1 has to fit in 32 bits.
            slots_[i] = (h >> 32 << 32) | (static_cast<uint64_t>(row) + 1);
        }
    }
}

// Marks the rows that match the list, then walks all rows in index order, so the output is sorted
// without a sort. On false, out is untouched. A limit of 0 means no limit.
bool OrderedRows::fetch(SQLiteConnection& db, const EntityDescription& entity, const Listed& listed,
                        const std::vector<size_t>& selected, size_t limit,
                        const std::function<ObjectID(int64_t)>& idOf,
                        std::vector<ObjectIDRow>& out) {
    Rows* rows = current(db, entity, listed.index);
    if (!rows) {
        return false;
    }
    const std::vector<Value>& column = rows->columns[listed.element];
    auto& rowsOf = rows->rowsOf[listed.element];
    // The string lookup is built on first use for this element and lasts until the rows are read
    // again.
    if (!rowsOf) {
        rowsOf.emplace(column);
    }
    std::vector<char> wanted(rows->keys.size(), 0);
    size_t found = 0;
    for (const Value& item : *listed.list) {
        rowsOf->each(*item.string(), column, [&](size_t row) {
            // Counts a row only the first time it is marked, so a string repeated in the list
            // neither duplicates rows nor inflates the reservation.
            found += !wanted[row];
            wanted[row] = 1;
        });
    }
    out.reserve(out.size() + (limit ? std::min(limit, found) : found));
    const auto& elements = entity.orderedIndexes()[listed.index];
    std::vector<size_t> from;
    for (size_t attribute : selected) {
        from.push_back(*elementOf(elements, attribute));
    }
    size_t taken = 0;
    for (size_t r = 0; r < wanted.size() && (!limit || taken < limit); ++r) {
        if (!wanted[r]) {
            continue;
        }
        // The ID is kept with the cached rows, so later fetches of this row skip the idOf call.
        if (!rows->ids[r]) {
            rows->ids[r] = idOf(rows->keys[r]);
        }
        ObjectIDRow row{rows->ids[r], {}};
        row.values.reserve(from.size());
        for (size_t e : from) {
            row.values.push_back(rows->columns[e][r]);
        }
        out.push_back(std::move(row));
        ++taken;
    }
    return true;
}

}  // namespace pf::detail

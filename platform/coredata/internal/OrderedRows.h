// OrderedRows: the rows of an entity's ordered indexes, held in memory in index order while
// the store file stays unchanged, so that a fetch of the rows whose string attribute is in a
// long list (a search's hits) walks them instead of testing every row in SQLite. Internal to
// the store; used under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/internal/SQLiteStatement.h"

namespace pf::detail {

class OrderedRows {
  public:
    // A request these rows answer: its predicate is `attribute IN <list of strings>` on one of
    // the entity's own string attributes, the list long enough, and its sort is exactly one of
    // the entity's ordered indexes, which holds that attribute and every selected one.
    struct Listed {
        size_t index = 0;    // which of the entity's ordered indexes
        size_t element = 0;  // the listed attribute's place in that index
        const Value::Array* list = nullptr;
    };
    static std::optional<Listed> listed(const FetchRequest& request,
                                        const EntityDescription& entity,
                                        const std::vector<size_t>& selected);

    // Appends the listed rows to `out`, in the fetch's order, at most `limit` (0: all): their
    // IDs (`idOf(pk)` gives a row's ID the first time it is asked for) and selected attributes.
    // False, with nothing appended, when the connection is inside a transaction (its rows may
    // not stay) or the rows could not be read: the caller asks SQLite instead.
    bool fetch(SQLiteConnection& db, const EntityDescription& entity, const Listed& listed,
               const std::vector<size_t>& selected, size_t limit,
               const std::function<ObjectID(int64_t)>& idOf, std::vector<ObjectIDRow>& out);

  private:
    // The rows of one string column by value: open addressing over one array, each slot the
    // value's hash in the high half and its row + 1 in the low half (0: free).
    class StringRows {
      public:
        explicit StringRows(const std::vector<Value>& column);
        // Calls `take(row)` for every row holding `s`.
        template <typename Take>
        void each(std::string_view s, const std::vector<Value>& column, Take&& take) const {
            const uint64_t h = std::hash<std::string_view>()(s);
            const uint64_t tag = h >> 32;
            for (size_t i = h & mask_; slots_[i]; i = (i + 1) & mask_) {
                const uint64_t slot = slots_[i];
                const size_t row = static_cast<size_t>(slot & 0xffffffffu) - 1;
                if ((slot >> 32) == tag && *column[row].string() == s) {
                    take(row);
                }
            }
        }

      private:
        std::vector<uint64_t> slots_;
        size_t mask_ = 0;
    };
    struct Rows {
        // What the file was when the rows were read: commits of other connections move the
        // data version, this connection's own changes the change count.
        int64_t dataVersion = -1;
        int64_t changes = -1;
        std::vector<int64_t> keys;
        std::vector<std::vector<Value>> columns;  // one per index element, row by row
        // Each row's ID once asked for, kept so that later fetches neither look it up nor
        // make it again.
        std::vector<ObjectID> ids;
        // Per index element, built on first use.
        std::vector<std::optional<StringRows>> rowsOf;
    };
    // The index's rows as the file holds them now, read again when it changed; null when the
    // file cannot be read or is in a transaction.
    Rows* current(SQLiteConnection& db, const EntityDescription& entity, size_t index);

    std::map<std::pair<const EntityDescription*, size_t>, Rows> rows_;
};

}  // namespace pf::detail

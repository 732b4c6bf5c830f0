// The store's live object IDs by entity and primary key, so that one row always has one ID.
// Open addressing over one array: a lookup touches one slot rather than a bucket and a node.
// Entries whose ID has died are dropped when the table grows. Not thread-safe (the store
// guards it with its lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/internal/ObjectIDImpl.h"

namespace pf::detail {

class ObjectIDTable {
  public:
    // The live ID of the row, or null.
    std::shared_ptr<ObjectIDImpl> find(const EntityDescription* entity, int64_t pk) const;
    // The live ID of the row; one made by `make` (and kept) when there is none.
    template <typename Make>
    std::shared_ptr<ObjectIDImpl> findOrAdd(const EntityDescription* entity, int64_t pk,
                                            Make&& make) {
        Slot& slot = slotFor(entity, pk);
        if (auto live = slot.id.lock()) {
            return live;
        }
        std::shared_ptr<ObjectIDImpl> made = make();
        slot.id = made;
        return made;
    }
    // findOrAdd for each of the rows `pks` in turn (`make(pk)` makes a missing ID), handing
    // `take` the position and the ID.
    // The slot of a row a little ahead is fetched from memory early, so that a long fetch
    // does not wait on one cache miss per row.
    template <typename Make, typename Take>
    void findOrAddEach(const EntityDescription* entity, const std::vector<int64_t>& pks,
                       Make&& make, Take&& take) {
        constexpr size_t kAhead = 8;
        for (size_t i = 0; i < pks.size(); ++i) {
            if (i + kAhead < pks.size() && !slots_.empty()) {
                __builtin_prefetch(&slots_[home(entity, pks[i + kAhead])]);
            }
            take(i, findOrAdd(entity, pks[i], [&] { return make(pks[i]); }));
        }
    }
    // Makes `id` the row's ID.
    void set(const EntityDescription* entity, int64_t pk, const std::shared_ptr<ObjectIDImpl>& id);

  private:
    struct Slot {
        const EntityDescription* entity = nullptr;  // null: free
        int64_t pk = 0;
        std::weak_ptr<ObjectIDImpl> id;
    };

    size_t probe(const EntityDescription* entity, int64_t pk) const;
    // The first slot the row's probe looks at (the table must have slots).
    size_t home(const EntityDescription* entity, int64_t pk) const {
        uint64_t h = (static_cast<uint64_t>(pk) ^ (reinterpret_cast<uintptr_t>(entity) << 20)) *
                     0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & (slots_.size() - 1);
    }
    // The row's slot, claimed (and the table grown first) when it has none.
    Slot& slotFor(const EntityDescription* entity, int64_t pk);
    void rebuild(size_t capacity);

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

}  // namespace pf::detail

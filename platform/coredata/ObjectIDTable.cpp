/*
 * Maps an entity and primary key to a weakly held ID record, using open addressing with linear
 * probing. Lookup and insertion share probe, whose loop ends only at a match or an empty slot, so
 * slotFor must keep free slots available. Expired records hold their slot until a rebuild.
 */
#include "platform/coredata/internal/ObjectIDTable.h"

#include <algorithm>
#include <bit>

namespace pf::detail {

size_t ObjectIDTable::probe(const EntityDescription* entity, int64_t pk) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = home(entity, pk);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (!s.entity || (s.entity == entity && s.pk == pk)) {
            return i;
        }
    }
}

std::shared_ptr<ObjectIDImpl> ObjectIDTable::find(const EntityDescription* entity,
                                                  int64_t pk) const {
    if (slots_.empty()) {
        return nullptr;
    }
    // An absent key lands on an empty slot and an expired one on a dead reference; both lock to
    // null.
    return slots_[probe(entity, pk)].id.lock();
}

void ObjectIDTable::set(const EntityDescription* entity, int64_t pk,
                        const std::shared_ptr<ObjectIDImpl>& id) {
    slotFor(entity, pk).id = id;
}

ObjectIDTable::Slot& ObjectIDTable::slotFor(const EntityDescription* entity, int64_t pk) {
    if (!slots_.empty()) {
        Slot& s = slots_[probe(entity, pk)];
        if (s.entity) {
            return s;
        }
    }
    // At most half full, so probes stay short.
    if ((used_ + 1) * 2 > slots_.size()) {
        size_t live = 0;
        for (const Slot& s : slots_) {
            live += s.entity && !s.id.expired();
        }
        // Sized by live entries only: with 300 live, 301 * 4 = 1204 rounds up to 2048 slots.
        // Rebuilding invalidates earlier Slot references.
        rebuild(std::max<size_t>(1024, std::bit_ceil((live + 1) * 4)));
    }
    Slot& s = slots_[probe(entity, pk)];
    s.entity = entity;
    s.pk = pk;
    ++used_;
    return s;
}

void ObjectIDTable::rebuild(size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot());
    used_ = 0;
    for (Slot& s : old) {
        if (s.entity && !s.id.expired()) {
            Slot& to = slots_[probe(s.entity, s.pk)];
            to = std::move(s);
            ++used_;
        }
    }
}

}  // namespace pf::detail

// BetaKitJKDictionary: capacity table, probing, insertion, removal with run repair, copies.
#include "libBetaKit/BetaKitJKDictionary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "libBetaKit/BKRaise.h"

namespace {

// Stores key and object pairs in one flat table, where a key's home slot is its hash modulo the
// capacity and collisions move on to the next slot, wrapping at the end. Lookups stop at the first
// empty slot, so no gap may open between a key and its home; removeSlot keeps that rule. setObject
// checks, grows the table and counts the change, while addEntry is the bare insertion beneath it.
// Enumeration and copies keep to the slot order.
constexpr size_t kCapacities[] = {
    0,        3,        7,        13,       23,        41,        71,        127,
    191,      251,      383,      631,      1087,      1723,      2803,      4523,
    7351,     11959,    19447,    31231,    50683,     81919,     132607,    214519,
    346607,   561109,   907759,   1468927,  2376191,   3845119,   6221311,   10066421,
    16287743, 26354171, 42641881, 68996069, 111638519, 180634607, 292272623, 472907251};

// Formats without a detail still end in %s, which prints the empty default. Text past 511
// characters is cut, which a long key description can reach.
std::string selectorMessage(const char* fmt, const char* selector, const std::string& extra = {}) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, "BetaKitJKDictionary", selector, extra.c_str());
    return buf;
}

}  // namespace

size_t BetaKitJKDictionary::capacityForCount(size_t count) {
    // Rounds down, so a small table can be completely full: 3 keys give 3.99, then 3, and capacity
    // 3, while 4 keys give 5 and capacity 7. The sizes ascend, so the first fit is the smallest.
    auto wanted = static_cast<size_t>(std::floor(static_cast<double>(count) * 1.33));
    for (size_t c : kCapacities) {
        if (c >= wanted) {
            return c;
        }
    }
    BKRaise(kBKMallocException, "Unable to allocate memory for hash table.");
}

std::shared_ptr<BetaKitJKDictionary> BetaKitJKDictionary::make(size_t capacity,
                                                               bool mutableDictionary) {
    return std::make_shared<BetaKitJKDictionary>(capacity, mutableDictionary);
}

BetaKitJKDictionary::BetaKitJKDictionary(size_t capacity, bool mutableDictionary)
    : table_(capacity), mutations_(mutableDictionary ? 1 : 0) {}

ptrdiff_t BetaKitJKDictionary::slotForKey(size_t keyHash, const BKValue& key) const {
    size_t capacity = table_.size();
    if (capacity == 0) {
        return -1;
    }
    size_t home = keyHash % capacity;
    // Bounded by the capacity because a full table has no empty slot to end the probe. With
    // capacity 7, a hash of 10 starts at slot 3 and goes on to 4, 5, 6, 0, 1 and 2.
    for (size_t i = 0; i < capacity; ++i) {
        const Entry& e = table_[(home + i) % capacity];
        if (!e.key) {
            return -1;
        }
        if (e.keyHash == keyHash && (e.key.identity() == key.identity() || e.key == key)) {
            return static_cast<ptrdiff_t>((home + i) % capacity);
        }
    }
    return -1;
}

BKValue BetaKitJKDictionary::objectForKey(const BKValue& key) const {
    if (!key) {
        return {};
    }
    ptrdiff_t slot = slotForKey(key.hash(), key);
    return slot < 0 ? BKValue() : table_[static_cast<size_t>(slot)].object;
}

void BetaKitJKDictionary::getObjectsAndKeys(BKValue* objects, BKValue* keys) const {
    size_t n = 0;
    for (const Entry& e : table_) {
        if (e.key) {
            if (objects) {
                objects[n] = e.object;
            }
            if (keys) {
                keys[n] = e.key;
            }
            ++n;
        }
    }
}

void BetaKitJKDictionary::forEach(
    const std::function<void(const BKValue& key, const BKValue& object)>& body) const {
    size_t started = mutations_;
    for (size_t i = 0; i < table_.size(); ++i) {
        if (!table_[i].key) {
            continue;
        }
        // A copy, because a change made by the body can rebuild the table and destroy the stored
        // entry while its key and object are still in use.
        Entry e = table_[i];
        body(e.key, e.object);
        if (mutations_ != started) {
            BKRaise(kBKInvalidArgumentException,
                    "*** Collection <BetaKitJKDictionary> was mutated while being enumerated.");
        }
    }
}

void BetaKitJKDictionary::insertIntoEmptySlot(Entry entry) {
    size_t capacity = table_.size();
    if (capacity == 0) {
        return;
    }
    size_t home = entry.keyHash % capacity;
    for (size_t i = 0; i < capacity; ++i) {
        Entry& slot = table_[(home + i) % capacity];
        if (!slot.key) {
            slot = std::move(entry);
            ++count_;
            return;
        }
    }
    // A full table drops the pair.
}

void BetaKitJKDictionary::removeSlot(size_t slot) {
    size_t capacity = table_.size();
    // Clearing this slot also ensures that the loop below meets an empty one and ends, even when
    // the table was full.
    table_[slot] = Entry{};
    --count_;
    // Later members of the run may have probed past this slot; put each back from its home.
    for (size_t i = (slot + 1) % capacity; table_[i].key; i = (i + 1) % capacity) {
        Entry moved = std::move(table_[i]);
        table_[i] = Entry{};
        // insertIntoEmptySlot counts the entry again, so it is taken off here first.
        --count_;
        insertIntoEmptySlot(std::move(moved));
    }
}

// Does not grow the table: the caller must have sized it, since a pair that finds no empty slot is
// dropped. mutations_ is left alone, so a dictionary made immutable keeps its zero while it is
// being filled. Replacing a key removes the old entry first, and the repair of the run may change
// the slot order.
void BetaKitJKDictionary::addEntry(size_t keyHash, BKValue key, BKValue object) {
    ptrdiff_t existing = slotForKey(keyHash, key);
    if (existing >= 0) {
        removeSlot(static_cast<size_t>(existing));
    }
    insertIntoEmptySlot(Entry{keyHash, std::move(key), std::move(object)});
}

void BetaKitJKDictionary::checkMutable(const char* selector) const {
    if (mutations_ == 0) {
        BKRaise(
            kBKInternalInconsistencyException,
            selectorMessage("*** -[%s %s]: mutating method sent to immutable object%s", selector));
    }
}

void BetaKitJKDictionary::bumpMutations() {
    mutations_ = mutations_ == SIZE_MAX ? 1 : mutations_ + 1;
}

void BetaKitJKDictionary::setObject(BKValue object, BKValue key) {
    checkMutable("setObject:forKey:");
    if (!key) {
        BKRaise(kBKInvalidArgumentException,
                selectorMessage("*** -[%s %s]: attempt to insert nil key%s", "setObject:forKey:"));
    }
    if (!object) {
        BKRaise(kBKInvalidArgumentException,
                selectorMessage("*** -[%s %s]: attempt to insert nil value (key: %s)",
                                "setObject:forKey:", key.description()));
    }
    // Worked out before the old table is moved, so a raise for an excessive count leaves the
    // contents as they were. The key counts as new even when it replaces one: a replacement in a
    // full table of 3 slots grows it to 7.
    size_t wanted = capacityForCount(count_ + 1);
    if (wanted > table_.size()) {
        std::vector<Entry> old = std::move(table_);
        table_ = std::vector<Entry>(wanted);
        // Starts from zero because insertIntoEmptySlot counts each entry back in. The stored
        // hashes are reused; only the home slots differ under the new capacity.
        count_ = 0;
        for (Entry& e : old) {
            if (e.key) {
                insertIntoEmptySlot(std::move(e));
            }
        }
    }
    // Taken in its own statement because the next call moves the key, and the order in which
    // arguments are evaluated is not fixed.
    size_t hash = key.hash();
    addEntry(hash, std::move(key), std::move(object));
    bumpMutations();
}

void BetaKitJKDictionary::removeObjectForKey(const BKValue& key) {
    checkMutable("removeObjectForKey:");
    if (!key) {
        BKRaise(
            kBKInvalidArgumentException,
            selectorMessage("*** -[%s %s]: attempt to remove nil key%s", "removeObjectForKey:"));
    }
    ptrdiff_t slot = slotForKey(key.hash(), key);
    if (slot >= 0) {
        removeSlot(static_cast<size_t>(slot));
        bumpMutations();
    }
}

BKValue BetaKitJKDictionary::copy() const {
    if (!isMutable()) {
        return BKValue(std::const_pointer_cast<BKObject>(shared_from_this()));
    }
    auto copied = make(table_.size(), false);
    copied->table_ = table_;
    copied->count_ = count_;
    return BKValue(copied);
}

BKValue BetaKitJKDictionary::mutableCopy() const {
    auto copied = make(table_.size(), true);
    copied->table_ = table_;
    copied->count_ = count_;
    return BKValue(copied);
}

bool BetaKitJKDictionary::isEqualToDictionary(const BetaKitJKDictionary& other) const {
    if (count_ != other.count_) {
        return false;
    }
    // With equal counts, finding each key of this table in the other one with an equal object is
    // enough; capacities and slot order may differ.
    return std::all_of(table_.begin(), table_.end(), [&](const Entry& e) {
        if (!e.key) {
            return true;
        }
        ptrdiff_t slot = other.slotForKey(e.keyHash, e.key);
        return slot >= 0 && other.table_[static_cast<size_t>(slot)].object == e.object;
    });
}

std::string BetaKitJKDictionary::description() const {
    std::string s = "{";
    for (const Entry& e : table_) {
        if (e.key) {
            s += e.key.description() + " = " + e.object.description() + "; ";
        }
    }
    return s + "}";
}

BKValue BetaKitJKDictionaryEnumerator::nextObject() {
    const auto& slots = collection_->slots();
    while (nextObject_ < slots.size()) {
        // The position is a slot index, not a count of keys, and moves on before the return, so
        // the next call continues after this slot.
        const auto& e = slots[nextObject_++];
        if (e.key) {
            return e.key;
        }
    }
    return {};
}

// Gives only the keys nextObject has not yet returned and leaves the enumerator at its end, so a
// second call gives an empty list.
std::vector<BKValue> BetaKitJKDictionaryEnumerator::allObjects() {
    std::vector<BKValue> keys;
    while (BKValue key = nextObject()) {
        keys.push_back(std::move(key));
    }
    return keys;
}

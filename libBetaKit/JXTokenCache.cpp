// JXTokenCache: probing, ageing and replacement.
#include "libBetaKit/JXTokenCache.h"

#include <cstring>

// The shift-register state starts at 1 and never becomes 0: an even state keeps its set bit when
// shifted, an odd one gains the mask's top bit. Its low ten bits pick the bucket whose age is
// halved.
void JXTokenCache::age() {
    prngLfsr_ = (prngLfsr_ >> 1) ^ ((0U - (prngLfsr_ & 1U)) & 0x80200003U);
    ages_[prngLfsr_ & (kBuckets - 1)] >>= 1;
}

BKValue JXTokenCache::find(uint32_t hash, const uint8_t* bytes, size_t length, JXValueType type,
                           ptrdiff_t* bucketOut) {
    *bucketOut = -1;
    size_t bucket = hash & (kBuckets - 1);
    for (size_t probe = 0; probe < 4; ++probe) {
        // The step depends on length and type: hash 1020 with a 5-byte string steps by 13, giving
        // buckets 1020, 9, 22 and 35.
        bucket = (hash + (length + static_cast<size_t>(type) + 3) * probe) & (kBuckets - 1);
        Item& item = items_[bucket];
        if (!item.object) {
            // An empty bucket ends the search: the value cannot lie further on.
            *bucketOut = static_cast<ptrdiff_t>(bucket);
            return {};
        }
        if (item.hash == hash && item.size == length && item.type == type &&
            std::memcmp(item.bytes.get(), bytes, length) == 0) {
            // A hit shifts in a one bit (0, 1, 3, 7, up to 255), so one halving takes back one
            // hit.
            ages_[bucket] = static_cast<uint8_t>((ages_[bucket] << 1) | 1);
            return item.object;
        }
        if (*bucketOut < 0 && ages_[bucket] == 0) {
            *bucketOut = static_cast<ptrdiff_t>(bucket);
        }
        // While no replaceable bucket has turned up, each probe wears ages down, so later misses
        // can find one at 0.
        if (*bucketOut < 0) {
            ages_[bucket] >>= 1;
            age();
            age();
        }
    }
    return {};
}

void JXTokenCache::store(ptrdiff_t bucket, BKValue object, uint32_t hash, const uint8_t* bytes,
                         size_t length, JXValueType type) {
    if (bucket < 0) {
        return;
    }
    Item& item = items_[static_cast<size_t>(bucket)];
    item.object = BKValue();
    if (item.bytesCapacity < length || !item.bytes) {
        size_t capacity = length < 32 ? 32 : length;
        item.bytes.reset(new (std::nothrow) uint8_t[capacity]);
        item.bytesCapacity = item.bytes ? capacity : 0;
        if (!item.bytes) {
            item = Item{};  // the bucket stays empty
            return;
        }
    }
    std::memcpy(item.bytes.get(), bytes, length);
    item.object = std::move(object);
    item.hash = hash;
    item.size = length;
    item.type = type;
    // Age 0 leaves a new value replaceable until its first hit.
    ages_[static_cast<size_t>(bucket)] = 0;
}

void JXTokenCache::clear() {
    for (Item& item : items_) {
        item = Item{};
    }
    ages_.fill(0);
}

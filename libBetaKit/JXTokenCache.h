// JXTokenCache: the decoder's interning cache for strings and numbers, 1,024 buckets with up
// to four probes and per-bucket ages, so repeated keys and values share one object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "libBetaKit/BKValue.h"

enum JXValueType : int {
    JXValueTypeString = 5,
    JXValueTypeLongLong = 7,
    JXValueTypeUnsignedLongLong = 11,
    JXValueTypeDouble = 13,
};

class JXTokenCache {
  public:
    static constexpr size_t kBuckets = 1024;

    // The cached object for these value bytes, or nil; on a miss `*bucket` is where to store
    // the new object (-1: store nothing).
    BKValue find(uint32_t hash, const uint8_t* bytes, size_t length, JXValueType type,
                 ptrdiff_t* bucket);
    void store(ptrdiff_t bucket, BKValue object, uint32_t hash, const uint8_t* bytes, size_t length,
               JXValueType type);
    void clear();

  private:
    struct Item {
        BKValue object;
        uint32_t hash = 0;
        size_t size = 0;
        std::unique_ptr<uint8_t[]> bytes;
        size_t bytesCapacity = 0;  // reused by the next value stored here when it fits
        JXValueType type = JXValueTypeString;
    };

    void age();

    std::array<Item, kBuckets> items_;
    std::array<uint8_t, kBuckets> ages_{};
    uint32_t prngLfsr_ = 1;
};

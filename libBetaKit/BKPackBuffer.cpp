// The growable-buffer packer: reservation, growth and the typed writers.
#include "libBetaKit/BKPackBuffer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Writes the code byte and then the value, highest byte first: a 16-bit 0x1234 becomes the code,
// 0x12, 0x34. T should be unsigned, so the signed writers cast first.
template <typename T>
bool packBigEndian(BKPackBuffer& b, uint8_t code, T value) {
    if (!b.reserve(1 + sizeof(T))) {
        return false;
    }
    // Taken after reserve, which may move the block.
    uint8_t* p = b.start + b.position;
    p[0] = code;
    for (size_t i = 0; i < sizeof(T); ++i) {
        p[1 + i] = static_cast<uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
    }
    b.position += 1 + sizeof(T);
    return true;
}

bool packHeader(BKPackBuffer& b, uint8_t fixBase, uint8_t code16, uint8_t code32, uint64_t count) {
    uint8_t header[5];
    size_t n = BKMsgPackHeader(fixBase, code16, code32, count, header);
    return BKPackAppend(b, header, n);
}

}  // namespace

// Picks the shortest form: 5 gives the single byte fixBase + 5, 300 gives code16, 0x01, 0x2C, and
// 65536 gives code32, 0x00, 0x01, 0x00, 0x00. The count must fit in 32 bits.
size_t BKMsgPackHeader(uint8_t fixBase, uint8_t code16, uint8_t code32, uint64_t count,
                       uint8_t out[5]) {
    if (count < 16) {
        out[0] = static_cast<uint8_t>(fixBase + count);
        return 1;
    }
    if (count < 65536) {
        out[0] = code16;
        out[1] = static_cast<uint8_t>(count >> 8);
        out[2] = static_cast<uint8_t>(count);
        return 3;
    }
    out[0] = code32;
    for (int i = 0; i < 4; ++i) {
        out[1 + i] = static_cast<uint8_t>(count >> (24 - 8 * i));
    }
    return 5;
}

// Drops earlier content first; with no block held, reserve then allocates exactly the size asked
// for.
bool BKPackBuffer::begin(uint64_t initialCapacity) {
    release();
    return reserve(initialCapacity);
}

// Makes room for n more bytes without moving position. On failure the buffer is released with all
// it held, so a caller that gets false must give up the whole message, not just one item.
bool BKPackBuffer::reserve(uint64_t n) {
    // Testing n against capacity first keeps the subtraction from wrapping below zero.
    if (start != nullptr && n <= capacity && position <= capacity - n) {
        return true;  // exactly filling the capacity does not grow it
    }
    uint64_t wanted = n;
    if (start != nullptr) {
        // With capacity 5, position 4 and n 3, the new capacity is (5 + 3) * 1.5 = 12. Adding as
        // doubles avoids 64-bit wraparound.
        double grown = (static_cast<double>(capacity) + static_cast<double>(n)) * 1.5;
        // Beyond 2^64 the conversion is undefined, and no allocation could succeed anyway.
        if (!(grown < 18446744073709551615.0)) {
            release();
            return false;
        }
        wanted = static_cast<uint64_t>(grown);
    }
    // With no block yet, realloc allocates one. A size of 0 is raised to 1 so that null can only
    // mean failure. The result has its own variable because a failed realloc leaves the old block
    // in place, still to be freed.
    void* grownStart = wanted <= SIZE_MAX ? std::realloc(start, wanted ? wanted : 1) : nullptr;
    if (grownStart == nullptr) {
        release();
        return false;
    }
    start = static_cast<uint8_t*>(grownStart);
    capacity = wanted;
    return true;
}

// Leaves the fields as an empty buffer, so calling it twice does no harm.
void BKPackBuffer::release() {
    std::free(start);
    start = nullptr;
    position = 0;
    capacity = 0;
}

bool BKPackNil(BKPackBuffer& b) {
    // The length of 1 leaves out the literal's closing zero.
    return BKPackAppend(b, "\xC0", 1);
}

bool BKPackBoolean(BKPackBuffer& b, bool value) {
    uint8_t code = value ? kBKMsgPackTrue : kBKMsgPackFalse;
    return BKPackAppend(b, &code, 1);
}

bool BKPackFloat(BKPackBuffer& b, uint32_t bits) {
    return packBigEndian(b, kBKMsgPackFloat, bits);
}

bool BKPackDouble(BKPackBuffer& b, double value) {
    uint64_t bits;
    // Copies the bit pattern unchanged: 1.0 is written as 0x3F, 0xF0 and six zero bytes.
    std::memcpy(&bits, &value, sizeof bits);
    return packBigEndian(b, kBKMsgPackDouble, bits);
}

bool BKPackUInt8(BKPackBuffer& b, uint8_t v) {
    return packBigEndian(b, kBKMsgPackUInt8, v);
}
bool BKPackUInt16(BKPackBuffer& b, uint16_t v) {
    return packBigEndian(b, kBKMsgPackUInt16, v);
}
bool BKPackUInt32(BKPackBuffer& b, uint32_t v) {
    return packBigEndian(b, kBKMsgPackUInt32, v);
}
bool BKPackUInt64(BKPackBuffer& b, uint64_t v) {
    return packBigEndian(b, kBKMsgPackUInt64, v);
}

bool BKPackInt8(BKPackBuffer& b, int8_t v) {
    // The cast keeps the two's complement bits, so -2 is written as 0xFE.
    return packBigEndian(b, kBKMsgPackInt8, static_cast<uint8_t>(v));
}
bool BKPackInt16(BKPackBuffer& b, int16_t v) {
    return packBigEndian(b, kBKMsgPackInt16, static_cast<uint16_t>(v));
}
bool BKPackInt32(BKPackBuffer& b, int32_t v) {
    return packBigEndian(b, kBKMsgPackInt32, static_cast<uint32_t>(v));
}
bool BKPackInt64(BKPackBuffer& b, int64_t v) {
    return packBigEndian(b, kBKMsgPackInt64, static_cast<uint64_t>(v));
}

bool BKPackRaw(BKPackBuffer& b, const void* bytes, uint64_t length) {
    // If the header fails, the bytes are not tried.
    return packHeader(b, kBKMsgPackFixRaw, kBKMsgPackRaw16, kBKMsgPackRaw32, length) &&
           BKPackAppend(b, bytes, length);
}

// Writes the header only; the caller must follow it with exactly count objects.
bool BKPackArrayHeader(BKPackBuffer& b, uint64_t count) {
    return packHeader(b, kBKMsgPackFixArray, kBKMsgPackArray16, kBKMsgPackArray32, count);
}

// Here count means pairs, so twice as many objects follow, each key before its value.
bool BKPackMapHeader(BKPackBuffer& b, uint64_t count) {
    return packHeader(b, kBKMsgPackFixMap, kBKMsgPackMap16, kBKMsgPackMap32, count);
}

// The bytes must not lie in the buffer itself, since reserve may move it. With length 0 they are
// not read and may be null.
bool BKPackAppend(BKPackBuffer& b, const void* bytes, uint64_t length) {
    if (!b.reserve(length)) {
        return false;
    }
    if (length) {
        std::memcpy(b.start + b.position, bytes, static_cast<size_t>(length));
    }
    b.position += length;
    return true;
}

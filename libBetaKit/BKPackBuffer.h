// BKPackBuffer and the growable-buffer packer: the MessagePack byte work for BKMessagePack
// and the session-log entries. Every writer answers whether the value was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// MessagePack type codes, "raw" flavour: strings and data share the raw forms.
enum BKMsgPackCode : uint8_t {
    kBKMsgPackNil = 0xC0,
    kBKMsgPackFalse = 0xC2,
    kBKMsgPackTrue = 0xC3,
    kBKMsgPackFloat = 0xCA,
    kBKMsgPackDouble = 0xCB,
    kBKMsgPackUInt8 = 0xCC,
    kBKMsgPackUInt16 = 0xCD,
    kBKMsgPackUInt32 = 0xCE,
    kBKMsgPackUInt64 = 0xCF,
    kBKMsgPackInt8 = 0xD0,
    kBKMsgPackInt16 = 0xD1,
    kBKMsgPackInt32 = 0xD2,
    kBKMsgPackInt64 = 0xD3,
    kBKMsgPackFixRaw = 0xA0,
    kBKMsgPackRaw16 = 0xDA,
    kBKMsgPackRaw32 = 0xDB,
    kBKMsgPackFixArray = 0x90,
    kBKMsgPackArray16 = 0xDC,
    kBKMsgPackArray32 = 0xDD,
    kBKMsgPackFixMap = 0x80,
    kBKMsgPackMap16 = 0xDE,
    kBKMsgPackMap32 = 0xDF,
};

// Header bytes for a raw, array or map of `count`: the one-byte form below 16, the 16-bit
// form below 65,536, else the 32-bit form. Answers the header's length (1, 3 or 5).
size_t BKMsgPackHeader(uint8_t fixBase, uint8_t code16, uint8_t code32, uint64_t count,
                       uint8_t out[5]);

// A growable output buffer. The owner releases it (`release`), also after a failure.
struct BKPackBuffer {
    uint8_t* start = nullptr;
    uint64_t position = 0;
    uint64_t capacity = 0;

    BKPackBuffer() = default;
    BKPackBuffer(const BKPackBuffer&) = delete;
    BKPackBuffer& operator=(const BKPackBuffer&) = delete;
    ~BKPackBuffer() { release(); }

    // Allocates `capacity` bytes for a fresh buffer, dropping any old one.
    bool begin(uint64_t initialCapacity);
    // Makes room for `n` more bytes; grows to (capacity + n) × 1.5 when they do not fit.
    // A failed growth releases the buffer.
    bool reserve(uint64_t n);
    void release();
};

bool BKPackNil(BKPackBuffer& b);
bool BKPackBoolean(BKPackBuffer& b, bool value);
bool BKPackFloat(BKPackBuffer& b, uint32_t bits);
bool BKPackDouble(BKPackBuffer& b, double value);
bool BKPackUInt8(BKPackBuffer& b, uint8_t value);
bool BKPackUInt16(BKPackBuffer& b, uint16_t value);
bool BKPackUInt32(BKPackBuffer& b, uint32_t value);
bool BKPackUInt64(BKPackBuffer& b, uint64_t value);
bool BKPackInt8(BKPackBuffer& b, int8_t value);
bool BKPackInt16(BKPackBuffer& b, int16_t value);
bool BKPackInt32(BKPackBuffer& b, int32_t value);
bool BKPackInt64(BKPackBuffer& b, int64_t value);
bool BKPackRaw(BKPackBuffer& b, const void* bytes, uint64_t length);
bool BKPackArrayHeader(BKPackBuffer& b, uint64_t count);
bool BKPackMapHeader(BKPackBuffer& b, uint64_t count);
bool BKPackAppend(BKPackBuffer& b, const void* bytes, uint64_t length);

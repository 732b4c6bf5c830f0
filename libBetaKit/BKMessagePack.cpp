// BKMessagePack: per-kind packing with sizes that always follow the number's type encoding.
#include "libBetaKit/BKMessagePack.h"

#include <cstring>

#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"

// Packs a value tree depth-first into one growing MessagePack buffer and returns a copy of the
// bytes. The public conversions start the buffer, then a dispatcher picks a packer by the value's
// kind, and arrays and dictionaries call back into the dispatcher for their contents. A failure at
// any depth travels up as false, and the whole result becomes nullopt, never a partial document.
std::optional<std::vector<uint8_t>> BKMessagePack::convertDictionary(const BKValue& dictionary) {
    if (!dictionary.dictionary()) {
        return std::nullopt;
    }
    return convert(dictionary);
}

std::optional<std::vector<uint8_t>> BKMessagePack::convertArray(const BKValue& array) {
    if (!array.array()) {
        return std::nullopt;
    }
    return convert(array);
}

std::optional<std::vector<uint8_t>> BKMessagePack::convertEntries(
    const std::vector<std::pair<std::string, BKValue>>& entries) {
    // The map header announces the number of entries before they are written, so every entry must
    // follow. After one failure the && chain keeps the remaining ones from packing anything.
    bool packed = buffer_.begin(5) && BKPackMapHeader(buffer_, entries.size());
    for (const auto& [key, value] : entries)
        packed = packed && packNSString(key) && packObject(value);
    if (!packed) {
        buffer_.release();
        return std::nullopt;
    }
    // The copy makes the result independent of the buffer, which the next conversion starts again.
    return std::vector<uint8_t>(buffer_.start, buffer_.start + buffer_.position);
}

std::optional<std::vector<uint8_t>> BKMessagePack::convert(const BKValue& object) {
    // Zero bytes count as a failure too, since even a nil takes one byte in MessagePack.
    if (!buffer_.begin(5) || !packObject(object) || buffer_.position == 0) {
        buffer_.release();
        return std::nullopt;
    }
    return std::vector<uint8_t>(buffer_.start, buffer_.start + buffer_.position);
}

bool BKMessagePack::packObject(const BKValue& object) {
    switch (object.kind()) {
        case BKValue::Kind::Array:
            return packNSArray(object);
        case BKValue::Kind::Dictionary:
            return packNSDictionary(object);
        case BKValue::Kind::MsgPack:
            // These bytes are already packed and are appended without a header of their own.
            return packTFMsgPack(*object.bytes());
        case BKValue::Kind::Number:
            return packNSNumber(*object.number());
        case BKValue::Kind::Data:
            // Data and strings end in the same raw form, so a reader cannot tell them apart by
            // type.
            return packNSData(*object.bytes());
        case BKValue::Kind::String:
            return packNSString(*object.string());
        case BKValue::Kind::Null:
            return packNSNull();
        default:
            // Any other kind is written as its description text.
            return packNSString(object.description());
    }
}

bool BKMessagePack::packNSArray(const BKValue& array) {
    const BetaKitJKArray* a = array.array();
    if (!BKPackArrayHeader(buffer_, a->count())) {
        return false;
    }
    for (const BKValue& element : a->objects()) {
        if (!packObject(element)) {
            return false;
        }
    }
    return true;
}

bool BKMessagePack::packNSDictionary(const BKValue& dictionary) {
    const BetaKitJKDictionary* d = dictionary.dictionary();
    if (!BKPackMapHeader(buffer_, d->count())) {
        return false;
    }
    for (const auto& e : d->slots()) {
        // Slots without a key are unused and skipped; the count in the header must match the used
        // ones. Keys are written as their description, so a key that is not a string becomes text.
        if (e.key && (!packNSString(e.key.description()) || !packObject(e.object))) {
            return false;
        }
    }
    return true;
}

bool BKMessagePack::packNSNumber(const BKNumber& n) {
    // The stored type letter decides the width, not the value: a 5 of type 'q' goes through the
    // 64-bit packer, a 5 of type 'c' through the 8-bit one. Signed letters read the i member,
    // unsigned ones u.
    switch (n.type) {
        case 'c':
            return BKPackInt8(buffer_, static_cast<int8_t>(n.i));
        case 's':
            return BKPackInt16(buffer_, static_cast<int16_t>(n.i));
        case 'i':
        case 'l':
            return BKPackInt32(buffer_, static_cast<int32_t>(n.i));
        case 'q':
            return BKPackInt64(buffer_, n.i);
        case 'C':
            return BKPackUInt8(buffer_, static_cast<uint8_t>(n.u));
        case 'S':
            return BKPackUInt16(buffer_, static_cast<uint16_t>(n.u));
        case 'I':
        case 'L':
            return BKPackUInt32(buffer_, static_cast<uint32_t>(n.u));
        case 'Q':
            return BKPackUInt64(buffer_, n.u);
        case 'f': {
            float f = static_cast<float>(n.d);
            uint32_t bits;
            // Copies the bit pattern unchanged, because BKPackFloat takes the bits; a cast to an
            // integer would convert the value instead.
            std::memcpy(&bits, &f, sizeof bits);
            return BKPackFloat(buffer_, bits);
        }
        case 'd':
            return BKPackDouble(buffer_, n.d);
        case 'v':
            return BKPackNil(buffer_);
        default:
            // A type letter not listed above is packed as the number's text.
            return packNSString(n.stringValue());
    }
}

bool BKMessagePack::packNSString(const std::string& s) {
    return BKPackRaw(buffer_, s.data(), s.size());
}

bool BKMessagePack::packNSData(const std::vector<uint8_t>& data) {
    return BKPackRaw(buffer_, data.data(), data.size());
}

bool BKMessagePack::packNSNull() {
    return BKPackNil(buffer_);
}

// The bytes must already be whole MessagePack objects: inside an array or map they stand for a
// single element, which the header has counted as one.
bool BKMessagePack::packTFMsgPack(const std::vector<uint8_t>& packed) {
    return BKPackAppend(buffer_, packed.data(), packed.size());
}

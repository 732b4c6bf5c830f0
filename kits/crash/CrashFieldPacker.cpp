// Field keys, varints, zigzag and fixed-width values.
#include "kits/crash/CrashFieldPacker.h"

#include <cstring>

#include "platform/signalsafe/SafeIO.h"

namespace crashkit {
namespace {

// Turns single values into protobuf wire format: a key made of field number and wire type, then a
// varint, a little-endian fixed value, or a length with its bytes. The typed shorthands all end in
// clscrash_log_writer_pack_field, which picks the encoding through encodeScalar, assembles key and
// value in a small stack buffer and passes it to the writer. With a null writer the same steps run
// but nothing is written, so the returned count is the same in both modes. Nothing here allocates
// or keeps state.
enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kDelimited = 2, kFixed32 = 5 };

// Puts out seven bits at a time, lowest first, with the high bit set on every byte but the last:
// 300 becomes ac 02. Zero still takes one byte, and a full 64-bit value takes ten, which `out`
// must have room for.
std::size_t encodeVarint(std::uint8_t* out, std::uint64_t value) {
    std::size_t n = 0;
    while (value >= 0x80) {
        out[n++] = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    out[n++] = static_cast<std::uint8_t>(value);
    return n;
}

// Shifting instead of copying gives little-endian output on any host: the float 1.0, bits
// 3f800000, becomes 00 00 80 3f.
std::size_t encodeFixed(std::uint8_t* out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return width;
}

// Copies the bytes, so `value` needs no alignment and a float or double can be read as the integer
// with the same bits.
template <typename T>
T load(const void* value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// Encodes the value part that fits in a small buffer; answers its length, or 0 with
// `delimited` set for the length-delimited types (whose payload follows separately).
std::size_t encodeScalar(std::uint8_t* out, int type, const void* value, WireType* wire) {
    switch (type) {
        case kFieldInt32:  // negative values as the ten-byte varint of their sign extension
            *wire = kVarint;
            return encodeVarint(out, static_cast<std::uint64_t>(
                                         static_cast<std::int64_t>(load<std::int32_t>(value))));
        case kFieldSInt32: {
            auto v = load<std::int32_t>(value);
            *wire = kVarint;
            // Zigzag keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3. The left
            // shift is done unsigned so that large values cannot overflow a signed type.
            return encodeVarint(
                out, (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31));
        }
        case kFieldSFixed32:
        case kFieldFixed32:
        case kFieldFloat:
            *wire = kFixed32;
            return encodeFixed(out, load<std::uint32_t>(value), 4);
        case kFieldInt64:
        case kFieldUInt64:
            *wire = kVarint;
            // Signed values are read as the same 64 bits, so a negative int64 takes the full ten
            // bytes.
            return encodeVarint(out, load<std::uint64_t>(value));
        case kFieldSInt64: {
            auto v = load<std::int64_t>(value);
            *wire = kVarint;
            return encodeVarint(
                out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
        }
        case kFieldSFixed64:
        case kFieldFixed64:
        case kFieldDouble:
            *wire = kFixed64;
            return encodeFixed(out, load<std::uint64_t>(value), 8);
        case kFieldUInt32:
        case kFieldEnum:
            *wire = kVarint;
            return encodeVarint(out, load<std::uint32_t>(value));
        case kFieldBool:
            *wire = kVarint;
            return encodeVarint(out, load<bool>(value) ? 1 : 0);
        default:
            *wire = kDelimited;
            // The 0 is only a placeholder; the caller then encodes the payload length into the
            // same buffer.
            return 0;
    }
}

}  // namespace

std::size_t clscrash_log_writer_pack_field(clscrash_async_file* writer, std::uint32_t field,
                                           int type, const void* value, std::size_t length) {
    // An unknown type adds nothing and counts as 0 in both passes, so the enclosing length stays
    // right.
    if (type < kFieldInt32 || type > kFieldMessage) {
        clscrash_async_log("Unhandled field type.");
        return 0;
    }
    std::uint8_t scalar[16];
    WireType wire = kVarint;
    std::size_t scalarLength = encodeScalar(scalar, type, value, &wire);
    const void* payload = nullptr;
    std::size_t payloadLength = 0;
    if (wire == kDelimited) {
        payloadLength =
            type == kFieldString ? std::strlen(static_cast<const char*>(value)) : length;
        // A message body is written by clscrash_pack_message after this call, so only its key and
        // length are written and counted here.
        payload = type == kFieldMessage ? nullptr : value;
        scalarLength = encodeVarint(scalar, payloadLength);
    }
    std::uint8_t head[32];
    // Field 3 holding a message gives 3 << 3 | 2, the byte 1a. Widening before the shift keeps the
    // top bits of large field numbers; key and scalar together need at most 15 bytes of the
    // buffer.
    std::size_t n = encodeVarint(head, (static_cast<std::uint64_t>(field) << 3) | wire);
    std::memcpy(head + n, scalar, scalarLength);
    n += scalarLength;
    std::size_t total = n + (payload != nullptr ? payloadLength : 0);
    if (writer != nullptr) {
        clscrash_async_file_write(writer, head, n);
        if (payload != nullptr && payloadLength > 0) {
            clscrash_async_file_write(writer, payload, payloadLength);
        }
    }
    return total;
}

std::size_t clscrash_pack_uint64(clscrash_async_file* writer, std::uint32_t field,
                                 std::uint64_t value) {
    return clscrash_log_writer_pack_field(writer, field, kFieldUInt64, &value);
}

std::size_t clscrash_pack_uint32(clscrash_async_file* writer, std::uint32_t field,
                                 std::uint32_t value) {
    return clscrash_log_writer_pack_field(writer, field, kFieldUInt32, &value);
}

std::size_t clscrash_pack_bool(clscrash_async_file* writer, std::uint32_t field, bool value) {
    return clscrash_log_writer_pack_field(writer, field, kFieldBool, &value);
}

std::size_t clscrash_pack_text(clscrash_async_file* writer, std::uint32_t field, const char* text,
                               std::size_t max) {
    std::size_t length = pf::signalsafe::boundedLength(text, max);
    // A non-zero byte at the cut means the text goes on. With max 4, "abc" followed by a two-byte
    // character would be split after its first byte, so the length drops to 3.
    if (text != nullptr && length == max && text[length] != '\0') {
        // Back off to the start of the character the cut would split.
        while (length > 0 && (static_cast<std::uint8_t>(text[length]) & 0xc0) == 0x80)
            --length;
    }
    // Packed as bytes because the string type measures with strlen and would ignore the cut; both
    // types look the same on the wire.
    return clscrash_log_writer_pack_field(writer, field, kFieldBytes, text, length);
}

}  // namespace crashkit

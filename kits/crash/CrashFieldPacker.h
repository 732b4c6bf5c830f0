// Hand-made protocol-buffers encoding for the crash-time writer. Every call either writes
// (with a writer) or only counts (writer null) and answers the same byte count, so nested
// messages are sized by running their emitter twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kits/crash/CrashAsyncFile.h"

namespace crashkit {

// Field types, numbered as protobuf-c numbers them.
enum clscrash_field_type : int {
    kFieldInt32 = 0,
    kFieldSInt32 = 1,
    kFieldSFixed32 = 2,
    kFieldInt64 = 3,
    kFieldSInt64 = 4,
    kFieldSFixed64 = 5,
    kFieldUInt32 = 6,
    kFieldFixed32 = 7,
    kFieldUInt64 = 8,
    kFieldFixed64 = 9,
    kFieldFloat = 10,
    kFieldDouble = 11,
    kFieldBool = 12,
    kFieldEnum = 13,
    kFieldString = 14,
    kFieldBytes = 15,
    kFieldMessage = 16,
};

// Emits one field. `value` points at a value of the type's C width (int32_t, uint64_t, float,
// bool, ...; a NUL-terminated string for kFieldString, the bytes for kFieldBytes, unused for
// kFieldMessage); `length` is the bytes' or the message body's length.
std::size_t clscrash_log_writer_pack_field(clscrash_async_file* writer, std::uint32_t field,
                                           int type, const void* value, std::size_t length = 0);

// Typed shorthands.
std::size_t clscrash_pack_uint64(clscrash_async_file* writer, std::uint32_t field,
                                 std::uint64_t value);
std::size_t clscrash_pack_uint32(clscrash_async_file* writer, std::uint32_t field,
                                 std::uint32_t value);
std::size_t clscrash_pack_bool(clscrash_async_file* writer, std::uint32_t field, bool value);
// A string cut to at most `max` bytes, on a UTF-8 character boundary.
std::size_t clscrash_pack_text(clscrash_async_file* writer, std::uint32_t field, const char* text,
                               std::size_t max = 4096);

// Emits a nested message: sizes the body with a counting pass, writes key and length, then
// the body. `emit(writer)` answers the body's byte count.
template <typename Emit>
std::size_t clscrash_pack_message(clscrash_async_file* writer, std::uint32_t field, Emit&& emit) {
    std::size_t body = emit(static_cast<clscrash_async_file*>(nullptr));
    std::size_t head = clscrash_log_writer_pack_field(writer, field, kFieldMessage, nullptr, body);
    if (writer != nullptr)
        emit(writer);
    return head + body;
}

}  // namespace crashkit

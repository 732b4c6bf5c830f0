// Growable byte buffers that the Markdown engine, the HTML renderer and smart punctuation
// write into. Plain memory with explicit release; growth failures are reported as -1.
#pragma once

#include <cstddef>
#include <cstdint>

// Largest allocation a buffer may reach; longer output is cut at a UTF-8 character boundary.
inline constexpr size_t BUFFER_MAX_ALLOC_SIZE = 16 * 1024 * 1024;

struct buf {
    uint8_t* data;  // not NUL-terminated unless bufcstr was called
    size_t size;    // used length in bytes
    size_t asize;   // allocated size in bytes
    size_t unit;    // growth step in bytes; 0 marks a read-only view, invalid for writing
};

// A new empty buffer (nothing allocated yet), or nullptr when memory is exhausted.
buf* bufnew(size_t unit);

// Frees the bytes and the buffer; nullptr is ignored.
void bufrelease(buf* ob);

// Makes room for `needed` bytes in whole units: 0 on success, -1 when `needed` exceeds
// BUFFER_MAX_ALLOC_SIZE or the allocation fails (the buffer is then unchanged).
int bufgrow(buf* ob, size_t needed);

// Appends bytes. When the result would pass the size limit, the longest prefix that fits and
// ends on a UTF-8 character boundary is appended; after any other failure nothing is.
void bufput(buf* ob, const void* data, size_t size);

// Appends a NUL-terminated string without its terminator.
void bufputs(buf* ob, const char* str);

// Appends one byte (nothing when the buffer cannot grow).
void bufputc(buf* ob, int c);

// Appends formatted text; nothing is appended when it does not fit.
void bufprintf(buf* ob, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The bytes, NUL-terminated (the terminator is not counted in `size`); nullptr when memory is
// exhausted. The terminator may lie just past the size limit.
const char* bufcstr(buf* ob);

// 0 when the buffer's start matches `prefix` up to the shorter of the two, else the difference
// (buffer byte minus prefix byte) at the first mismatch.
int bufprefix(const buf* ob, const char* prefix);

// A read-only view over bytes owned elsewhere, for handing slices to callbacks.
inline buf bufview(const uint8_t* data, size_t size) {
    return buf{const_cast<uint8_t*>(data), size, 0, 0};
}

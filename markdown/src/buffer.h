// Growable byte buffers that the Markdown engine, the HTML renderer and smart punctuation
// write into. Plain memory with explicit release; growth failures are reported as -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// bufput and bufputc when the bytes do not fit the room already allocated.
void bufput_grow(buf* ob, const void* data, size_t size);
void bufputc_grow(buf* ob, int c);

// Appends bytes. When the result would pass the size limit, the longest prefix that fits and
// ends on a UTF-8 character boundary is appended; after any other failure nothing is.
// Appends are most of the engine's calls: the common case, room to spare, is inline.
inline void bufput(buf* ob, const void* data, size_t size) {
    if (ob && ob->unit && size > 0 && size <= ob->asize - ob->size &&
        size <= BUFFER_MAX_ALLOC_SIZE - ob->size) {
        std::memcpy(ob->data + ob->size, data, size);
        ob->size += size;
        return;
    }
    bufput_grow(ob, data, size);
}

// Appends a NUL-terminated string without its terminator.
inline void bufputs(buf* ob, const char* str) {
    bufput(ob, str, std::strlen(str));
}

// Appends one byte (nothing when the buffer cannot grow).
inline void bufputc(buf* ob, int c) {
    if (ob && ob->unit && ob->size < ob->asize && ob->size < BUFFER_MAX_ALLOC_SIZE) {
        ob->data[ob->size++] = static_cast<uint8_t>(c);
        return;
    }
    bufputc_grow(ob, c);
}

// Appends formatted text; nothing is appended when it does not fit.
void bufprintf(buf* ob, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Short formatted pieces (tags with numbers, entities) put together without the printf
// machinery, which showed in profiles of text with many of them.
class bufpiece {
  public:
    bufpiece& text(const char* s) {
        while (*s && size_ < sizeof(bytes_)) {
            bytes_[size_++] = *s++;
        }
        overflow_ = overflow_ || *s;
        return *this;
    }
    bufpiece& byte(char c) {
        if (size_ < sizeof(bytes_)) {
            bytes_[size_++] = c;
        } else {
            overflow_ = true;
        }
        return *this;
    }
    bufpiece& number(long long n) {
        char digits[24];
        size_t count = 0;
        unsigned long long magnitude =
            n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (n < 0) {
            byte('-');
        }
        while (count) {
            byte(digits[--count]);
        }
        return *this;
    }
    // Appends the piece when the buffer already has room for it and a terminator (where
    // bufprintf would succeed at its first attempt); false, with nothing appended, otherwise,
    // and the caller formats with bufprintf instead.
    bool put(buf* ob) const {
        if (overflow_ || !ob || !ob->unit || ob->asize - ob->size <= size_) {
            return false;
        }
        std::memcpy(ob->data + ob->size, bytes_, size_);
        ob->size += size_;
        return true;
    }

  private:
    char bytes_[96];
    size_t size_ = 0;
    bool overflow_ = false;
};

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

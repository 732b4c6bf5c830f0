#include "markdown/src/buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "markdown/src/require.h"

namespace {

// Reallocates to `alloc` bytes, which may lie past the size limit only for bufcstr's terminator.
int reallocate(buf* ob, size_t alloc) {
    void* data = std::realloc(ob->data, alloc);
    if (!data) {
        return -1;
    }
    ob->data = static_cast<uint8_t*>(data);
    ob->asize = alloc;
    return 0;
}

size_t round_up(size_t n, size_t unit) {
    return (n + unit - 1) / unit * unit;
}

}  // namespace

buf* bufnew(size_t unit) {
    buf* ob = static_cast<buf*>(std::malloc(sizeof(buf)));
    if (ob) {
        *ob = buf{nullptr, 0, 0, unit};
    }
    return ob;
}

void bufrelease(buf* ob) {
    if (!ob) {
        return;
    }
    std::free(ob->data);
    std::free(ob);
}

int bufgrow(buf* ob, size_t needed) {
    MD_REQUIRE(ob && ob->unit);
    if (needed > BUFFER_MAX_ALLOC_SIZE) {
        return -1;
    }
    if (ob->asize >= needed) {
        return 0;
    }
    // Whole units, and at least half as much again, so a long run of small appends reallocates
    // a logarithmic number of times instead of once per unit.
    size_t alloc = round_up(needed, ob->unit);
    size_t geometric = round_up(ob->asize + ob->asize / 2, ob->unit);
    if (geometric > alloc) {
        alloc = geometric;
    }
    if (alloc > BUFFER_MAX_ALLOC_SIZE) {
        alloc = BUFFER_MAX_ALLOC_SIZE;
    }
    return reallocate(ob, alloc);
}

void bufput_grow(buf* ob, const void* data, size_t size) {
    MD_REQUIRE(ob && ob->unit);
    if (size == 0) {
        return;
    }
    if (bufgrow(ob, ob->size + size) < 0) {
        if (ob->size + size <= BUFFER_MAX_ALLOC_SIZE) {
            return;  // out of memory below the limit: nothing is appended
        }
        bufgrow(ob, BUFFER_MAX_ALLOC_SIZE);
        size_t room = ob->asize > ob->size ? ob->asize - ob->size : 0;
        if (room > BUFFER_MAX_ALLOC_SIZE - ob->size) {
            room = BUFFER_MAX_ALLOC_SIZE - ob->size;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // Never leave half a character behind: back off over continuation bytes.
        while (room > 0 && (bytes[room] & 0xC0) == 0x80) {
            room--;
        }
        size = room;
        if (size == 0) {
            return;
        }
    }
    std::memcpy(ob->data + ob->size, data, size);
    ob->size += size;
}

void bufputc_grow(buf* ob, int c) {
    MD_REQUIRE(ob && ob->unit);
    if (bufgrow(ob, ob->size + 1) < 0) {
        return;
    }
    ob->data[ob->size++] = static_cast<uint8_t>(c);
}

void bufprintf(buf* ob, const char* format, ...) {
    MD_REQUIRE(ob && ob->unit);
    if (ob->size >= ob->asize && bufgrow(ob, ob->size + 1) < 0) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(reinterpret_cast<char*>(ob->data + ob->size), ob->asize - ob->size,
                           format, ap);
    va_end(ap);
    if (n < 0) {
        return;
    }
    if (static_cast<size_t>(n) >= ob->asize - ob->size) {
        // A second attempt only into space that really exists: if it cannot be had, nothing
        // is appended rather than counting bytes that were never written.
        if (bufgrow(ob, ob->size + static_cast<size_t>(n) + 1) < 0) {
            return;
        }
        va_start(ap, format);
        n = std::vsnprintf(reinterpret_cast<char*>(ob->data + ob->size), ob->asize - ob->size,
                           format, ap);
        va_end(ap);
        if (n < 0 || static_cast<size_t>(n) >= ob->asize - ob->size) {
            return;
        }
    }
    ob->size += static_cast<size_t>(n);
}

const char* bufcstr(buf* ob) {
    MD_REQUIRE(ob && ob->unit);
    if (ob->size < ob->asize && ob->data[ob->size] == 0) {
        return reinterpret_cast<const char*>(ob->data);
    }
    if (ob->size + 1 > ob->asize) {
        // The terminator does not count against the size limit, so a buffer filled to the
        // limit still yields a string.
        int grown = ob->size + 1 <= BUFFER_MAX_ALLOC_SIZE ? bufgrow(ob, ob->size + 1)
                                                          : reallocate(ob, ob->size + 1);
        if (grown < 0) {
            return nullptr;
        }
    }
    ob->data[ob->size] = 0;
    return reinterpret_cast<const char*>(ob->data);
}

int bufprefix(const buf* ob, const char* prefix) {
    MD_REQUIRE(ob && prefix);  // read-only, so views (unit 0) are fine
    for (size_t i = 0; i < ob->size; ++i) {
        if (prefix[i] == 0) {
            return 0;
        }
        if (ob->data[i] != static_cast<uint8_t>(prefix[i])) {
            return ob->data[i] - static_cast<uint8_t>(prefix[i]);
        }
    }
    return 0;
}

/*
 * Grows a pointer array by reallocation; initialising and pushing both get their memory through
 * the one growing step, which does nothing when enough slots exist.
 */
#include "markdown/src/stack.h"

#include <cstdlib>
#include <cstring>

int stack_init(stack* st, size_t initial) {
    st->item = nullptr;
    st->size = 0;
    st->asize = 0;
    return stack_grow(st, initial ? initial : 8);
}

int stack_grow(stack* st, size_t slots) {
    if (st->asize >= slots) {
        return 0;
    }
    // Held in a local until checked: when realloc fails, the old array is still valid and still
    // owned by the stack.
    void** items = static_cast<void**>(std::realloc(st->item, slots * sizeof(void*)));
    if (!items) {
        return -1;
    }
    std::memset(items + st->asize, 0, (slots - st->asize) * sizeof(void*));
    st->item = items;
    st->asize = slots;
    if (st->size > slots) {
        st->size = slots;
    }
    return 0;
}

int stack_push(stack* st, void* item) {
    size_t wanted = st->size * 2;
    if (wanted <= st->size) {
        wanted = st->size + 1;  // an empty, never-initialised stack still takes its first item
    }
    if (stack_grow(st, wanted) < 0) {
        return -1;
    }
    st->item[st->size++] = item;
    return 0;
}

void stack_free(stack* st) {
    std::free(st->item);
    st->item = nullptr;
    st->size = 0;
    st->asize = 0;
}

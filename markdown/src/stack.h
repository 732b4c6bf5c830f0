// A growable array of pointers; the parser keeps its pools of scratch buffers on two of them.
// The stack owns its array, not the items.
#pragma once

#include <cstddef>

struct stack {
    void** item;   // slots; slots past `size` may still hold items kept for reuse
    size_t size;   // items in use
    size_t asize;  // allocated slots
};

// Empties the stack and allocates `initial` slots (0 means 8). 0 on success, -1 without memory.
int stack_init(stack* st, size_t initial);

// Makes at least `slots` slots (new ones zeroed); cuts `size` to `slots` if it is larger.
int stack_grow(stack* st, size_t slots);

// Stores `item` at `size` and counts it, doubling the slots when they run out.
int stack_push(stack* st, void* item);

// Frees the slot array and zeroes the fields; the items are the caller's.
void stack_free(stack* st);

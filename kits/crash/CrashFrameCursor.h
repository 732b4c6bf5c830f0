// Walks a stack by its frame-pointer chain, reading memory through the kernel so that a
// broken chain ends the walk instead of faulting; for the crashed thread, the walk made by the
// unwind tables before the other threads stopped takes its place when there is one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/signalsafe/ThreadSnapshot.h"

namespace crashkit {

enum clscrash_frame_result { kFrameOK, kFrameEndOfStack, kFrameBad };

struct clscrash_frame_cursor {
    bool first;
    std::uintptr_t pc;              // of the current frame
    std::uintptr_t fp;              // of the current frame
    const std::uintptr_t* unwound;  // frames walked in advance, or none
    std::size_t unwoundCount;
    std::size_t next;
};

// Signal context, before the other threads are stopped: walks the crashed thread from its
// signal context by the unwind tables and keeps the frames for cursors over that context.
void clscrash_frame_cursor_unwind_context(const void* userContext);
// Forgets that walk (normal context, for writers run again in one process).
void clscrash_frame_cursor_forget_unwound();

void clscrash_frame_cursor_init_with_context(clscrash_frame_cursor* cursor,
                                             const void* userContext);
// False when the thread never answered the snapshot (no registers known).
bool clscrash_frame_cursor_init_with_thread(clscrash_frame_cursor* cursor,
                                            const pf::signalsafe::ThreadContext& thread);
// The first call yields the context's own pc; later ones step to the caller.
clscrash_frame_result clscrash_frame_cursor_next(clscrash_frame_cursor* cursor);
std::uintptr_t clscrash_frame_cursor_pc(const clscrash_frame_cursor* cursor);

}  // namespace crashkit

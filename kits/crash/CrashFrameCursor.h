// Walks a stack by its frame-pointer chain, reading memory through the kernel so that a
// broken chain ends the walk instead of faulting.
#pragma once

#include <cstdint>

#include "platform/signalsafe/ThreadSnapshot.h"

namespace crashkit {

enum clscrash_frame_result { kFrameOK, kFrameEndOfStack, kFrameBad };

struct clscrash_frame_cursor {
    bool first;
    std::uintptr_t pc;  // of the current frame
    std::uintptr_t fp;  // of the current frame
};

void clscrash_frame_cursor_init_with_context(clscrash_frame_cursor* cursor,
                                             const void* userContext);
// False when the thread never answered the snapshot (no registers known).
bool clscrash_frame_cursor_init_with_thread(clscrash_frame_cursor* cursor,
                                            const pf::signalsafe::ThreadContext& thread);
// The first call yields the context's own pc; later ones step to the caller.
clscrash_frame_result clscrash_frame_cursor_next(clscrash_frame_cursor* cursor);
std::uintptr_t clscrash_frame_cursor_pc(const clscrash_frame_cursor* cursor);

}  // namespace crashkit

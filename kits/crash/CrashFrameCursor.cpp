// Frame-pointer stack walking.
#include "kits/crash/CrashFrameCursor.h"

#include "kits/crash/CrashEmitters.h"
#include "platform/signalsafe/ContextUnwinder.h"
#include "platform/signalsafe/SafeIO.h"

namespace crashkit {
namespace {

std::uintptr_t gUnwound[kMaxFramesPerThread];
std::size_t gUnwoundCount = 0;
const void* gUnwoundContext = nullptr;

}  // namespace

void clscrash_frame_cursor_unwind_context(const void* userContext) {
    gUnwoundCount =
        pf::signalsafe::ContextUnwinder::unwind(userContext, gUnwound, kMaxFramesPerThread);
    gUnwoundContext = userContext;
}

void clscrash_frame_cursor_forget_unwound() {
    gUnwoundCount = 0;
    gUnwoundContext = nullptr;
}

void clscrash_frame_cursor_init_with_context(clscrash_frame_cursor* cursor,
                                             const void* userContext) {
    std::uintptr_t sp = 0;
    cursor->first = true;
    pf::signalsafe::contextRegisters(userContext, &cursor->pc, &sp, &cursor->fp);
    // A walk by the tables that got past the first frame beats the frame-pointer chain, which
    // ends at the first function built without frame pointers.
    bool tables = userContext == gUnwoundContext && gUnwoundCount > 1;
    cursor->unwound = tables ? gUnwound : nullptr;
    cursor->unwoundCount = tables ? gUnwoundCount : 0;
    cursor->next = 0;
}

bool clscrash_frame_cursor_init_with_thread(clscrash_frame_cursor* cursor,
                                            const pf::signalsafe::ThreadContext& thread) {
    if (!thread.captured)
        return false;
    cursor->first = true;
    cursor->pc = thread.pc;
    cursor->fp = thread.fp;
    cursor->unwound = nullptr;
    cursor->unwoundCount = 0;
    cursor->next = 0;
    return true;
}

clscrash_frame_result clscrash_frame_cursor_next(clscrash_frame_cursor* cursor) {
    if (cursor->unwound != nullptr) {
        if (cursor->next >= cursor->unwoundCount)
            return kFrameEndOfStack;
        cursor->first = false;
        cursor->pc = cursor->unwound[cursor->next++];
        return kFrameOK;
    }
    if (cursor->first) {
        cursor->first = false;
        return kFrameOK;
    }
    // Both frame layouts in use here keep {caller's frame pointer, return address} at fp.
    std::uintptr_t record[2];
    if (cursor->fp == 0)
        return kFrameEndOfStack;
    if (cursor->fp % sizeof(void*) != 0)
        return kFrameBad;
    if (!pf::signalsafe::readMemory(cursor->fp, record, sizeof record))
        return kFrameBad;
    if (record[1] == 0)
        return kFrameEndOfStack;
    // Stacks grow down, so a caller's frame sits higher; 0 marks the outermost frame.
    if (record[0] != 0 && record[0] <= cursor->fp)
        return kFrameBad;
    cursor->fp = record[0];
    cursor->pc = record[1];
    return kFrameOK;
}

std::uintptr_t clscrash_frame_cursor_pc(const clscrash_frame_cursor* cursor) {
    return cursor->pc;
}

}  // namespace crashkit

// Walks a crashed thread's stack by the unwind tables, from the registers a signal handler
// receives, so that frames of code without frame pointers (the C library's abort, the
// allocator's checks, the C++ runtime) still lead up to their callers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pf::signalsafe {

class ContextUnwinder {
  public:
    // Normal context, once: loads the unwinder (privately, so the C++ runtime keeps its own
    // for exceptions). False when it is not installed; walks then answer nothing.
    static bool prepare();
    static bool isPrepared();

    // Signal context, one caller at a time. The context's own pc, then each caller's return
    // address, at most `max`. Answers how many; 0 when nothing could be walked.
    static std::size_t unwind(const void* userContext, std::uintptr_t* pcs, std::size_t max);
};

}  // namespace pf::signalsafe

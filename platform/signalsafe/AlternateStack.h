// Per-thread alternate signal stacks, so that a stack overflow on any thread can still run
// its crash handler. Kits ask for a size; every thread gets the largest asked for, and a
// larger stack already in place stays. Once a size was asked for, every thread the process
// starts afterwards gets its stack before it runs anything (this library interposes
// pthread_create), whoever starts it.
#pragma once

#include <cstddef>

namespace pf::signalsafe {

class AlternateStack {
  public:
    // Raises the size every later ensure() provides to at least `bytes`.
    static void request(std::size_t bytes);
    static std::size_t requestedSize();

    // Gives the calling thread an alternate stack of requestedSize() unless it has one at
    // least that large. The stack is released when the thread ends. False (errno set) when
    // the memory or the kernel call fails.
    static bool ensureForCurrentThread();
};

}  // namespace pf::signalsafe

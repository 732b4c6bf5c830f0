// Per-thread alternate signal stacks, so that a stack overflow on any thread can still run
// its crash handler. Kits ask for a size; every thread gets the largest asked for, and a
// larger stack already in place stays. The threads running when a size is asked for get theirs
// then (a reserved real-time signal has each install one); every thread the process starts gets
// its stack before it runs anything if a size has been asked for by the time it starts (this
// library interposes pthread_create), whoever starts it. A thread that starts a thread or a
// program (pthread_create, posix_spawn, posix_spawnp) looks at its own stack when the start
// returns: the C library blocks every signal in it meanwhile, which a pass over running threads
// may not wait out.
#pragma once

#include <cstddef>

namespace pf::signalsafe {

class AlternateStack {
  public:
    // What one pass over the running threads came to.
    struct ExistingThreadsPass {
        std::size_t offered = 0;     // threads sent an offer
        std::size_t installed = 0;   // installed the stack offered
        std::size_t alreadyHad = 0;  // had one as large already, or could not take one
        std::size_t ended = 0;       // ended before they answered: their offers were withdrawn
        std::size_t unanswered = 0;  // still silent when the wait ran out
        std::size_t blocked = 0;     // blocked every signal through the grace below: not offered
    };

    // How long a pass over the running threads waits for their answers, at most.
    static constexpr int kExistingThreadsWaitMilliseconds = 5000;
    // How long it waits for a thread that blocks every signal, as the C library does while a
    // thread starts a thread or a program, to take signals again.
    static constexpr int kBlockedThreadsGraceMilliseconds = 200;

    // Raises the size every later ensure() provides to at least `bytes`, and gives the threads
    // running now theirs (ensureForExistingThreads).
    static void request(std::size_t bytes);
    static std::size_t requestedSize();

    // Gives the calling thread an alternate stack of requestedSize() unless it has one at
    // least that large. The stack is released when the thread ends. False (errno set) when
    // the memory or the kernel call fails.
    static bool ensureForCurrentThread();

    // Offers every other thread of the process a stack of requestedSize() and waits until each
    // has installed it or already had one as large, or has ended (or the wait above ends). A
    // thread that blocks the reserved signal on purpose is skipped; one that blocks every signal
    // for a moment gets its offer once it takes signals again, within the grace above. What
    // could not be offered is logged on standard error. These stacks stay for the life of their
    // thread and beyond. Answers how many threads installed one. Normal context only.
    static std::size_t ensureForExistingThreads();
    // The same pass, telling how each offer ended.
    static ExistingThreadsPass offerToExistingThreads();

    // For tests: called by each pass once it has chosen the threads it offers to and before it
    // signals them (nullptr: nothing). A test ends a thread there, as a thread may end by itself.
    static void setBeforeOffersSentForTesting(void (*hook)());
};

}  // namespace pf::signalsafe

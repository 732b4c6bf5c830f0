// Stops every other thread of the process from inside a signal handler and records where
// each one was, so that a crash report can walk their stacks; then lets them go again.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace pf::signalsafe {

// Where one thread stood when it was parked.
struct ThreadContext {
    pid_t tid = 0;
    bool captured = false;  // false for the calling thread and for one that never answered
    std::uintptr_t pc = 0;
    std::uintptr_t sp = 0;
    std::uintptr_t fp = 0;
};

class ThreadSnapshot {
  public:
    // How long a capture waits for the parked threads to answer, in milliseconds.
    static constexpr int kParkWaitMilliseconds = 50;

    // The real-time signal reserved for parking threads.
    static int parkSignal();

    // Installs the parking handler (normal context; once per process is enough). False with
    // errno set when the kernel refuses it.
    static bool install();
    static bool isInstalled();

    // Signal context only. Lists the threads of the process into `threads` (at most `max`,
    // the calling thread included, in the kernel's order), parks every other one and waits
    // up to kParkWaitMilliseconds for them. Answers the number listed.
    static std::size_t capture(ThreadContext* threads, std::size_t max);
    // Lets the parked threads run again. Call once after every capture.
    static void resume();

    // The calling thread's kernel id, by system call.
    static pid_t currentThreadId();
};

// Reads pc, sp and frame pointer out of a signal handler's user context.
void contextRegisters(const void* userContext, std::uintptr_t* pc, std::uintptr_t* sp,
                      std::uintptr_t* fp);

}  // namespace pf::signalsafe

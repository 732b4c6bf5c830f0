// Alternate signal stacks made with mmap and released with the thread, and the thread-creation
// hook that gives one to every thread started after a kit asked for them.
#include "platform/signalsafe/AlternateStack.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

namespace pf::signalsafe {
namespace {

std::atomic<std::size_t> gRequested{0};

// Owns the stack this thread installed; takes it down when the thread exits.
struct OwnedStack {
    void* base = nullptr;
    std::size_t size = 0;
    ~OwnedStack() {
        if (base == nullptr)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(base, size);
    }
};

thread_local OwnedStack tStack;

// What a thread made through the hook runs: its stack first, then the caller's routine.
struct Start {
    void* (*routine)(void*);
    void* argument;
};

void* startWithAlternateStack(void* pointer) {
    Start start = *static_cast<Start*>(pointer);
    std::free(pointer);
    AlternateStack::ensureForCurrentThread();
    return start.routine(start.argument);
}

}  // namespace

void AlternateStack::request(std::size_t bytes) {
    std::size_t current = gRequested.load();
    while (current < bytes && !gRequested.compare_exchange_weak(current, bytes)) {
    }
}

std::size_t AlternateStack::requestedSize() {
    return gRequested.load();
}

bool AlternateStack::ensureForCurrentThread() {
    std::size_t size = requestedSize();
    stack_t current{};
    if (size == 0 || ::sigaltstack(nullptr, &current) != 0)
        return size == 0;
    if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= size)
        return true;
    if (current.ss_flags & SS_ONSTACK)
        return false;  // never swap the stack we run on
    void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return false;
    stack_t next{};
    next.ss_sp = base;
    next.ss_size = size;
    if (::sigaltstack(&next, nullptr) != 0) {
        ::munmap(base, size);
        return false;
    }
    if (tStack.base != nullptr)
        ::munmap(tStack.base, tStack.size);
    tStack.base = base;
    tStack.size = size;
    return true;
}

}  // namespace pf::signalsafe

// Every thread of the process passes here, whoever starts it (std::thread, libraries), so a
// stack overflow on any of them still reaches a crash handler. Until a kit asks for stacks the
// call goes straight through.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (next == nullptr)
        std::abort();
    if (pf::signalsafe::AlternateStack::requestedSize() == 0)
        return next(thread, attributes, routine, argument);
    auto* start = static_cast<pf::signalsafe::Start*>(std::malloc(sizeof(pf::signalsafe::Start)));
    if (start == nullptr)
        return next(thread, attributes, routine, argument);
    *start = pf::signalsafe::Start{routine, argument};
    int result = next(thread, attributes, pf::signalsafe::startWithAlternateStack, start);
    if (result != 0)
        std::free(start);
    return result;
}

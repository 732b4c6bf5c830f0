// Alternate signal stacks made with mmap and released with the thread.
#include "platform/signalsafe/AlternateStack.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>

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

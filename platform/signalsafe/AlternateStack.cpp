// Alternate signal stacks made with mmap and released with the thread, and the thread-creation
// hook that gives one to every thread that starts after a kit asked for them.
#include "platform/signalsafe/AlternateStack.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>

// The hook's start routine runs on the new thread before a thread sanitizer's runtime has set
// that thread up (the runtime's own start routine is the one it wraps): nothing on that path may
// be instrumented for it.
#define PF_BEFORE_THREAD_SETUP __attribute__((no_sanitize("thread")))

namespace pf::signalsafe {
namespace {

// Read with the compiler's atomic built-ins: they stay plain loads on the uninstrumented path.
std::size_t gRequested = 0;

// The stack this thread installed. Plain data, so that reaching it needs no generated
// thread-local wrapper; a thread key takes it down when the thread exits.
struct OwnedStack {
    void* base;
    std::size_t size;
};

thread_local OwnedStack tStack{nullptr, 0};
pthread_key_t gReleaseKey;
pthread_once_t gReleaseKeyOnce = PTHREAD_ONCE_INIT;

PF_BEFORE_THREAD_SETUP void releaseStack(void*) {
    if (tStack.base == nullptr)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(tStack.base, tStack.size);
    tStack = OwnedStack{nullptr, 0};
}

void makeReleaseKey() {
    ::pthread_key_create(&gReleaseKey, releaseStack);
}

// What a thread made through the hook runs: its stack first, then the caller's routine. The size
// is read here, when the thread starts, not when it was made: glibc starts a thread with every
// signal blocked until it runs, so a pass over running threads made in between skips it, and
// only this check catches it. Whatever pass skipped it had set the size before looking.
struct Start {
    void* (*routine)(void*);
    void* argument;
};

PF_BEFORE_THREAD_SETUP void* startWithAlternateStack(void* pointer) {
    Start start = *static_cast<Start*>(pointer);
    std::free(pointer);
    AlternateStack::ensureForCurrentThread();
    return start.routine(start.argument);
}

// The calling thread's own stack, once it has started a thread or a program; the caller's errno
// stays.
void ensureAfterStart() {
    int saved = errno;
    AlternateStack::ensureForCurrentThread();
    errno = saved;
}

using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                      const posix_spawnattr_t*, char* const[], char* const[]);

// The C library's own `name` (posix_spawn or posix_spawnp), found once by its hook.
Spawn librarySpawn(const char* name) {
    auto next = reinterpret_cast<Spawn>(::dlsym(RTLD_NEXT, name));
    if (next == nullptr)
        std::abort();
    return next;
}

int spawnThenEnsure(Spawn next, pid_t* pid, const char* program,
                    const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes,
                    char* const argv[], char* const environment[]) {
    int result = next(pid, program, actions, attributes, argv, environment);
    ensureAfterStart();
    return result;
}

}  // namespace

void AlternateStack::request(std::size_t bytes) {
    // Made before any size is set: a thread that gets a stack can always register its release.
    ::pthread_once(&gReleaseKeyOnce, makeReleaseKey);
    std::size_t current = __atomic_load_n(&gRequested, __ATOMIC_SEQ_CST);
    while (current < bytes && !__atomic_compare_exchange_n(&gRequested, &current, bytes, true,
                                                           __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
    // Threads started from now on get theirs through the hook; those already running, here.
    ensureForExistingThreads();
}

PF_BEFORE_THREAD_SETUP std::size_t AlternateStack::requestedSize() {
    return __atomic_load_n(&gRequested, __ATOMIC_SEQ_CST);
}

PF_BEFORE_THREAD_SETUP bool AlternateStack::ensureForCurrentThread() {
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
    ::pthread_setspecific(gReleaseKey, base);
    return true;
}

}  // namespace pf::signalsafe

// Every thread of the process passes here, whoever starts it (std::thread, libraries), so a
// stack overflow on any of them still reaches a crash handler. Every thread is wrapped, also
// before any kit asked: the ask may come between this call and the thread's start. The calling
// thread looks at its own stack afterwards: the C library blocks every signal in it while it
// starts the thread, so a pass over running threads made meanwhile may have given up on it.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (next == nullptr)
        std::abort();
    auto* start = static_cast<pf::signalsafe::Start*>(std::malloc(sizeof(pf::signalsafe::Start)));
    if (start == nullptr)
        return next(thread, attributes, routine, argument);
    *start = pf::signalsafe::Start{routine, argument};
    int result = next(thread, attributes, pf::signalsafe::startWithAlternateStack, start);
    if (result != 0)
        std::free(start);
    pf::signalsafe::ensureAfterStart();
    return result;
}

// A thread starting a program has every signal blocked by the C library until the program has
// started, which may take long on a busy machine: a pass over running threads gives up on it.
// It looks at its own stack once the start is over, as a thread starting a thread does above.
extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[],
                           char* const environment[]) {
    static const auto next = pf::signalsafe::librarySpawn("posix_spawn");
    return pf::signalsafe::spawnThenEnsure(next, pid, path, actions, attributes, argv, environment);
}

extern "C" int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[],
                            char* const environment[]) {
    static const auto next = pf::signalsafe::librarySpawn("posix_spawnp");
    return pf::signalsafe::spawnThenEnsure(next, pid, file, actions, attributes, argv, environment);
}

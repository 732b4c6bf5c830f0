// Memory figures for the benchmarks: the heap a piece of work needs (every operator new of the
// process counted by its usable size, once a program opts in with VLBENCH_COUNT_HEAP at namespace
// scope) and the process's peak resident size.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace vlbench {

inline std::atomic<size_t> gLive{0};
inline std::atomic<size_t> gPeak{0};

inline void noteAllocation(void* p) {
    size_t live = gLive += malloc_usable_size(p);
    size_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
}

inline void* countedAllocation(size_t size) noexcept {
    void* p = std::malloc(size ? size : 1);
    if (p) {
        noteAllocation(p);
    }
    return p;
}

inline void* countedAllocationOrThrow(size_t size) {
    void* p = countedAllocation(size);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

inline void countedRelease(void* p) noexcept {
    if (p) {
        gLive -= malloc_usable_size(p);
        std::free(p);
    }
}

// The heap live now becomes the base the peak counts from; answers it.
inline size_t resetHeapPeak() {
    size_t live = gLive.load();
    gPeak = live;
    return live;
}

// One "kB" line of /proc/self/status, in bytes.
inline size_t statusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::strtoull(line.c_str() + std::string(key).size() + 1, nullptr, 10) * 1024;
        }
    }
    return 0;
}

// The resident-size peak starts again from what is resident now; answers that size.
inline size_t resetResidentPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusBytes("VmRSS:");
}

}  // namespace vlbench

// Every allocation of the measured process goes through here. All the forms a library may call
// are replaced together (a sanitizer's runtime otherwise serves the ones left out, and their
// blocks would come back here).
#define VLBENCH_COUNT_HEAP                                              \
    void* operator new(size_t size) {                                   \
        return vlbench::countedAllocationOrThrow(size);                 \
    }                                                                   \
    void* operator new[](size_t size) {                                 \
        return vlbench::countedAllocationOrThrow(size);                 \
    }                                                                   \
    void* operator new(size_t size, const std::nothrow_t&) noexcept {   \
        return vlbench::countedAllocation(size);                        \
    }                                                                   \
    void* operator new[](size_t size, const std::nothrow_t&) noexcept { \
        return vlbench::countedAllocation(size);                        \
    }                                                                   \
    void operator delete(void* p) noexcept {                            \
        vlbench::countedRelease(p);                                     \
    }                                                                   \
    void operator delete[](void* p) noexcept {                          \
        vlbench::countedRelease(p);                                     \
    }                                                                   \
    void operator delete(void* p, size_t) noexcept {                    \
        vlbench::countedRelease(p);                                     \
    }                                                                   \
    void operator delete[](void* p, size_t) noexcept {                  \
        vlbench::countedRelease(p);                                     \
    }                                                                   \
    void operator delete(void* p, const std::nothrow_t&) noexcept {     \
        vlbench::countedRelease(p);                                     \
    }                                                                   \
    void operator delete[](void* p, const std::nothrow_t&) noexcept {   \
        vlbench::countedRelease(p);                                     \
    }

// What the crash handlers need prepared before any crash: the cache folder's path, the
// process name, and a small line builder over fixed buffers for the report's text.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kBKCrashPathCapacity = 1024;

struct BKCrashPrepared {
    char cachePath[kBKCrashPathCapacity];
    char processName[32];  // the main thread's name: a thread that still has it has none of its own
};

BKCrashPrepared& BKCrashState();

// Normal context: records the cache folder and the process name for the handlers.
void BKPrepareCrashState();

// cachePath "/" name into `out` (kBKCrashPathCapacity bytes); false when it does not fit.
bool BKCrashPath(char* out, const char* name);

// Text built into a fixed buffer; anything past the capacity is dropped.
struct BKCrashLine {
    char text[kBKCrashPathCapacity];
    size_t length = 0;

    BKCrashLine& add(const char* part);
    BKCrashLine& add(const char* part, size_t count);
    BKCrashLine& decimal(uint64_t value);
    BKCrashLine& hex(uint64_t value, size_t digits);
    // Spaces up to `column` characters from the start (nothing when already there).
    BKCrashLine& pad(size_t column);
};

// Hexadecimal digits of a machine address: 8 on 32-bit hosts, 16 on 64-bit ones.
inline constexpr size_t kBKAddressDigits = sizeof(void*) * 2;

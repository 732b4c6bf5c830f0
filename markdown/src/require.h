// Programming-error checks of the Markdown engine: a failed check names the condition and stops.
#pragma once

#include <cstdio>
#include <cstdlib>

#define MD_REQUIRE(condition)                                                           \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "Invalid parameter not satisfying: %s\n", #condition); \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

// Internal invariants (not caller errors): a failure names the condition and stops.
#define MD_ASSERT(condition)                                            \
    do {                                                                \
        if (!(condition)) {                                             \
            std::fprintf(stderr, "Assertion failed: %s\n", #condition); \
            std::abort();                                               \
        }                                                               \
    } while (0)

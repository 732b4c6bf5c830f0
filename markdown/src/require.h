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

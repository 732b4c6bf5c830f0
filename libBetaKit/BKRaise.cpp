// The kit's stop on programming errors.
#include "libBetaKit/BKRaise.h"

#include <cstdio>
#include <cstdlib>

// Prints the name and reason to stderr, then aborts. Nothing is thrown, so a caller cannot catch
// it.
void BKRaise(const char* exceptionName, const std::string& reason) {
    std::fprintf(stderr, "*** Terminating app due to uncaught exception '%s', reason: '%s'\n",
                 exceptionName, reason.c_str());
    std::fflush(stderr);
    std::abort();
}

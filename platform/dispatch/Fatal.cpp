/*
 * Writes the message to stderr, flushes it and aborts without unwinding the stack.
 */
#include "platform/dispatch/Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace pf {

void dispatchFatal(const std::string& message) {
    std::fprintf(stderr, "fatal: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace pf

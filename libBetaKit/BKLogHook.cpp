// The kit's replaceable log function.
#include "libBetaKit/BKLogHook.h"

#include <mutex>
#include <utility>

#include "platform/foundation/Log.h"

namespace {

// Keeps one process-wide log function behind a mutex and falls back to the platform log while it
// is empty.
std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

BKLogFunction& installed() {
    static BKLogFunction function;
    return function;
}

}  // namespace

BKLogFunction BKSetLogFunction(BKLogFunction function) {
    std::lock_guard guard(hookMutex());
    return std::exchange(installed(), std::move(function));
}

void BKLogLine(std::string_view line) {
    BKLogFunction function;
    {
        // Only the copy is made under the lock, so the function may itself log or install another
        // without deadlock.
        std::lock_guard guard(hookMutex());
        function = installed();
    }
    if (function) {
        function(line);
    } else {
        pf::logLine(line);
    }
}

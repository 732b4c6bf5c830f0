// The terminate-handler chain for uncaught exceptions.
#include "kits/crash/CRKExceptionHandler.h"

#include <execinfo.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "kits/crash/CrashAsyncFile.h"
#include "platform/foundation/Log.h"

namespace crashkit {
namespace {

// Saves what is known of an uncaught exception before the process ends. install() stores the state
// first and then hooks std::terminate, so the handler finds a state to pass to record() before it
// goes on to the previous handler. record() can also be called directly and takes the frames of
// its caller's stack.
std::atomic<clscrash_log_writer*> gState{nullptr};
std::terminate_handler gPrevious = nullptr;

std::string describe(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "(not a std::exception)";
    }
}

// std::terminate can also run with no exception in flight; then nothing is recorded and the chain
// still goes on.
void clscrash_terminate_handler() {
    // Nothing has unwound yet, so the throw site is still on this stack.
    if (std::exception_ptr exception = std::current_exception()) {
        if (clscrash_debug_logging()) {
            pf::log("[CrashKit] Caught Fatal Exception: %s", describe(exception).c_str());
        }
        if (auto* state = gState.load())
            CRKExceptionHandler::record(state, exception);
    }
    if (gPrevious != nullptr)
        gPrevious();
    // Reached when there is no previous handler or when it returned, which a terminate handler may
    // not do.
    std::abort();
}

}  // namespace

bool CRKExceptionHandler::record(clscrash_log_writer* state, std::exception_ptr exception) {
    void* frames[kMaxExceptionFrames];
    // A stack deeper than kMaxExceptionFrames keeps its innermost frames.
    int count = ::backtrace(frames, static_cast<int>(kMaxExceptionFrames));
    std::uintptr_t addresses[kMaxExceptionFrames];
    for (int i = 0; i < count; ++i)
        addresses[i] = reinterpret_cast<std::uintptr_t>(frames[i]);
    return clscrash_log_writer_set_exception(state, exception, addresses,
                                             count > 0 ? static_cast<std::size_t>(count) : 0);
}

void CRKExceptionHandler::install(clscrash_log_writer* state) {
    // The first backtrace() loads the unwinder; do it now rather than while terminating.
    void* warmUp[1];
    ::backtrace(warmUp, 1);
    // A second call only swaps the state. Hooking again would make gPrevious this same handler,
    // which would then call itself without end.
    if (gState.exchange(state) != nullptr)
        return;
    gPrevious = std::set_terminate(clscrash_terminate_handler);
}

}  // namespace crashkit

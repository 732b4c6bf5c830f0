// Crashes on request.
#include "kits/crash/CRKCrashTest.h"

#include <cstdint>
#include <stdexcept>

#include "kits/crash/CrashAsyncFile.h"
#include "platform/dispatch/Thread.h"
#include "platform/foundation/Log.h"

namespace crashkit {
namespace {

// Calling a pure virtual function from the base's constructor reaches the runtime's
// pure-virtual handler, which aborts.
struct PureBase {
    PureBase() { callThrough(this); }
    virtual ~PureBase() = default;
    virtual void pure() = 0;
    static void callThrough(PureBase* self) { self->pure(); }
};
struct PureDerived : PureBase {
    void pure() override {}
};

// Each call keeps a frame (the volatile buffer) and has a way out the compiler cannot see,
// so the recursion neither becomes a loop nor draws a warning.
volatile bool gStopRecursion = false;

[[gnu::noinline]] unsigned recurse(unsigned depth) {
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    if (gStopRecursion)
        return pad[0];
    return recurse(depth + 1) + pad[0];
}

void runKind(int type) {
    switch (type) {
        case 0:
            CRKCrashTest::crashByThrowingException();
            break;
        case 1:
            CRKCrashTest::crashByTrapping();
            break;
        case 2:
            CRKCrashTest::crashByAccessingBadMemory();
            break;
        case 3:
            CRKCrashTest::crashByRecursingInfinitely();
            break;
        case 4:
            CRKCrashTest::crashByCallingPureVirtual();
            break;
        default:
            if (clscrash_debug_logging()) {
                pf::log(
                    "[CrashKit] In an unusual turn of events, a bug in this application "
                    "prevented the application from crashing. Please report the bug to the "
                    "developers, and mention the failed-crash type \"%d\".",
                    type);
            }
    }
}

}  // namespace

void CRKCrashTest::crash(const int* senderTag) {
    crashWithCrashTestOfType(senderTag != nullptr ? *senderTag : crashType);
}

void CRKCrashTest::crashWithCrashTestOfType(int type) {
    if (threadToCrashOn == 1) {
        // Unjoined: its one task is to bring the process down.
        pf::Thread::detach("CRKCrashTest", [type] { runKind(type); });
        return;
    }
    runKind(type);
}

void CRKCrashTest::crashByThrowingException() {
    throw std::logic_error(kExceptionReason);
}

void CRKCrashTest::crashByTrapping() {
    __builtin_trap();
}

void CRKCrashTest::crashByAccessingBadMemory() {
    volatile std::uintptr_t address = 1;  // hidden from the optimiser's bounds checks
    *reinterpret_cast<volatile std::uint8_t*>(address) = 42;
}

void CRKCrashTest::crashByRecursingInfinitely() {
    recurse(0);
}

void CRKCrashTest::crashByCallingPureVirtual() {
    PureDerived object;
}

}  // namespace crashkit

// Crashes the process on request, in one of five ways, to try the reporter end to end.
#pragma once

namespace crashkit {

class CRKCrashTest {
  public:
    // The reason of the exception that kind 0 throws.
    static constexpr const char* kExceptionReason = "By request, CrashKit crashed your app!";

    int threadToCrashOn = 0;  // 1: crash on a new background thread
    int crashType = 1;

    // `senderTag`, when given, chooses the kind instead of crashType.
    void crash(const int* senderTag = nullptr);
    // 0 uncaught exception, 1 trap instruction, 2 byte to address 1, 3 endless recursion,
    // 4 pure-virtual call. Any other kind logs and returns.
    void crashWithCrashTestOfType(int type);

    static void crashByThrowingException();
    static void crashByTrapping();
    static void crashByAccessingBadMemory();
    static void crashByRecursingInfinitely();
    static void crashByCallingPureVirtual();
};

}  // namespace crashkit

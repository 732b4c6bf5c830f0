// The crash file "backtrace.mpack", written inside the crash handlers with the file-descriptor
// MessagePack writer: the cached facts copied as they stand, the crash event with every
// thread's frames, the registers and the image list, then the session's end with its log.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kBKMaxFrames = 128;

// Creates (or truncates) the crash file and writes it up to the key "stacktrace"; answers its
// descriptor, or -1.
int BKWriteCrashFileHead(uint32_t now, uint32_t sessionStart, const char* sessionId);

// The thread map. `addresses` (when given) are the calling thread's frames; otherwise its
// frames start at the signal context's pc and frame pointer (`userContext`, may be null).
bool BKWriteThreadStacks(int fd, const uintptr_t* addresses, size_t count, const void* userContext);
bool BKWriteStackFrames(int fd, const uintptr_t* addresses, size_t count);
// Return addresses (less one) along the frame-pointer chain from `framePointer`, after
// skipping `skip` frames; the walk stops at a pointer that is misaligned, unreadable or not
// above the one before.
size_t BKWalkFramePointers(uintptr_t framePointer, uintptr_t* out, size_t max, size_t skip);
bool BKWriteImageList(int fd);
// The host's registers by name, from a signal context or a context of the current thread;
// the fault words are 0 unless `withFault`.
bool BKWriteRegisterState(int fd, const void* userContext, bool withFault);

bool BKWriteCrashSessionEnd(int fd, uint32_t now, uint32_t sessionStart, const char* sessionId);

// The session identifier of "session_id.mpack" (at most 50 bytes) into `out` (51 bytes), and
// the session start of "session_start.mpack" (0 when unreadable).
void BKReadCrashSession(char* out, uint32_t* sessionStart);
// Seconds since 1970 from the system clock.
uint32_t BKCrashNow();
// "SIGSEGV" and the rest by number; "" for numbers without a name.
const char* BKSignalName(int signal);

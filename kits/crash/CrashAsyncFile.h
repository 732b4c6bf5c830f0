// The crash-time output: a 256-byte buffered writer with an optional byte cap, and the
// kit's one-line debug log. Both only make system calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace crashkit {

inline constexpr std::size_t kAsyncFileBufferSize = 256;

struct clscrash_async_file {
    int fd;
    std::uint64_t cap;       // 0: no cap
    std::uint64_t accepted;  // bytes taken so far
    std::size_t buffered;
    std::uint8_t buffer[kAsyncFileBufferSize];
};

void clscrash_async_file_init(clscrash_async_file* file, int fd, std::uint64_t cap);
// Refuses the whole write (false) when it would take the accepted total past the cap.
bool clscrash_async_file_write(clscrash_async_file* file, const void* bytes, std::size_t length);
bool clscrash_async_file_flush(clscrash_async_file* file);
bool clscrash_async_file_close(clscrash_async_file* file);
bool clscrash_async_write_all(int fd, const void* bytes, std::size_t length);

// "[CrashKit] <message>\n" on standard output in one write, while debug logging is on.
// Messages stay under 112 bytes.
void clscrash_async_log(const char* message);
void clscrash_set_debug_logging(bool on);
bool clscrash_debug_logging();

}  // namespace crashkit

// Buffered crash-time file output and the crash-time debug line.
#include "kits/crash/CrashAsyncFile.h"

#include <unistd.h>

#include <cstring>

#include "platform/signalsafe/SafeIO.h"

namespace crashkit {
namespace {

// Collects crash-time output in the buffer inside the caller's file struct and passes it to the
// descriptor with signal-safe writes, using no heap and no locks here. A file must go through init
// before any write, and through close at the end, or buffered bytes never reach it. This flag,
// atomic so that it can be read at any moment, switches the debug line on.
std::atomic<bool> gDebugLogging{false};

}  // namespace

void clscrash_async_file_init(clscrash_async_file* file, int fd, std::uint64_t cap) {
    file->fd = fd;
    file->cap = cap;
    file->accepted = 0;
    file->buffered = 0;
}

bool clscrash_async_write_all(int fd, const void* bytes, std::size_t length) {
    if (pf::signalsafe::writeAll(fd, bytes, length))
        return true;
    clscrash_async_log("Error occured writing to crash log");
    return false;
}

bool clscrash_async_file_flush(clscrash_async_file* file) {
    if (file->buffered == 0)
        return true;
    bool ok = clscrash_async_write_all(file->fd, file->buffer, file->buffered);
    file->buffered = 0;
    return ok;
}

bool clscrash_async_file_write(clscrash_async_file* file, const void* bytes, std::size_t length) {
    // A cap of 0 means no limit. A write that would pass the cap is refused whole: with 90 of 100
    // accepted, 20 more bytes add nothing.
    if (file->cap != 0 && file->accepted + length > file->cap)
        return false;
    file->accepted += length;
    if (file->buffered + length > kAsyncFileBufferSize) {
        // Older bytes go out first to keep the order; a piece larger than the whole buffer then
        // bypasses it.
        if (!clscrash_async_file_flush(file))
            return false;
        if (length > kAsyncFileBufferSize)
            return clscrash_async_write_all(file->fd, bytes, length);
    }
    std::memcpy(file->buffer + file->buffered, bytes, length);
    file->buffered += length;
    return true;
}

bool clscrash_async_file_close(clscrash_async_file* file) {
    bool ok = clscrash_async_file_flush(file);
    if (::close(file->fd) != 0) {
        clscrash_async_log("Error closing file");
        ok = false;
    }
    // Keeps later calls from reaching a descriptor number that the system may have given out
    // again.
    file->fd = -1;
    return ok;
}

void clscrash_async_log(const char* message) {
    if (!gDebugLogging.load(std::memory_order_relaxed))
        return;
    static const char kPrefix[] = "[CrashKit] ";
    char line[128];
    std::size_t n = sizeof kPrefix - 1;
    std::memcpy(line, kPrefix, n);
    // Leaves room for the newline: 128 less the 11-byte prefix and 1 gives at most 116 bytes of
    // message, and longer ones are cut.
    std::size_t length = pf::signalsafe::boundedLength(message, sizeof line - n - 1);
    std::memcpy(line + n, message, length);
    n += length;
    line[n++] = '\n';
    pf::signalsafe::writeAll(STDOUT_FILENO, line, n);
}

void clscrash_set_debug_logging(bool on) {
    gDebugLogging.store(on, std::memory_order_relaxed);
}

bool clscrash_debug_logging() {
    return gDebugLogging.load(std::memory_order_relaxed);
}

}  // namespace crashkit

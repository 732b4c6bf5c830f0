// Whole reads and writes over plain descriptors.
#include "libBetaKit/BKFileIO.h"

#include <unistd.h>
#include <cerrno>
#include <cstdint>

// Moves the requested length through repeated write or read calls, since one call may move fewer
// bytes than asked. An interrupted call is repeated with position and remainder unchanged.
bool BKWriteAll(int fd, const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too; otherwise the loop could spin without progress.
        if (n <= 0) {
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t BKReadFully(int fd, void* bytes, size_t length) {
    auto* p = static_cast<uint8_t*>(bytes);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, p + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        // End of file gives the short count, possibly 0, not -1.
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

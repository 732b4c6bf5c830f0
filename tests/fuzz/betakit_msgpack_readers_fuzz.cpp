// The beta kit's file-descriptor string and 32-bit readers over arbitrary file contents: no
// read past the caller's buffer, and the answers stay within their bounds.
#include <sys/mman.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libBetaKit/BKFileDescriptorPack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static int fd = memfd_create("bk-fuzz", 0);
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) {
        std::abort();
    }
    lseek(fd, 0, SEEK_SET);
    // The buffer is exactly as large as the first byte says, so ASan sees any overrun.
    std::vector<char> buffer(data[0]);
    for (int i = 0; i < 64; ++i) {
        int64_t n =
            (data[0] & 1) ? BKReadUInt32(fd) : BKReadString(fd, buffer.data(), buffer.size());
        if (n < -1 || ((data[0] & 1) == 0 && n > static_cast<int64_t>(buffer.size()))) {
            std::abort();
        }
        if (n == -1) {
            break;
        }
    }
    return 0;
}

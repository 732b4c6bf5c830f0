#include "platform/security/Random.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/Log.h"

namespace pf {

bool fillRandomBytes(std::span<std::uint8_t> buffer, Error* error) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // Blocks until the kernel pool is initialised; large requests may come back in
        // pieces, so keep reading until the buffer is full rather than accept a short one.
        const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            continue;
        }
        const int errnum = got < 0 ? errno : EIO;
        if (errnum == EINTR) {
            continue;
        }
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        log("Secure random source failed: %s", std::strerror(errnum));
        return setError(error, Error::posix(errnum, "The system's secure random source failed"));
    }
    return true;
}

std::optional<Bytes> randomBytes(std::size_t length, Error* error) {
    Bytes bytes(length);
    if (!fillRandomBytes(bytes, error)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace pf

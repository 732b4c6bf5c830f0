// The crash handlers' prepared state and their fixed-buffer line builder.
#include "libBetaKit/BKCrashState.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "libBetaKit/BKAirTrafficController.h"
#include "platform/signalsafe/SafeIO.h"

namespace sf = pf::signalsafe;

// Holds the one crash state of the process and builds paths and text in fixed buffers.
// BKPrepareCrashState has to run first: until then the zeroed state has an empty cache path, and
// BKCrashPath returns false.
BKCrashPrepared& BKCrashState() {
    static BKCrashPrepared state{};
    return state;
}

void BKPrepareCrashState() {
    BKCrashPrepared& state = BKCrashState();
    sf::copyText(state.cachePath, sizeof state.cachePath,
                 BKAirTrafficController::cachePath().c_str());
    int fd = ::open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    // One byte is held back for the terminator written below. A failed open or read ends as length
    // 0, an empty name.
    ssize_t n = fd >= 0 ? ::read(fd, state.processName, sizeof state.processName - 1) : 0;
    if (fd >= 0)
        ::close(fd);
    n = n > 0 ? n : 0;
    while (n > 0 && state.processName[n - 1] == '\n')
        --n;
    state.processName[n] = '\0';
}

bool BKCrashPath(char* out, const char* name) {
    const char* folder = BKCrashState().cachePath;
    size_t a = sf::boundedLength(folder, kBKCrashPathCapacity);
    size_t b = sf::boundedLength(name, kBKCrashPathCapacity);
    // The sum counts the slash and the terminator: a folder of 10 characters and a name of 15 need
    // 27 bytes.
    if (a == 0 || a + 1 + b + 1 > kBKCrashPathCapacity)
        return false;
    std::memcpy(out, folder, a);
    out[a] = '/';
    std::memcpy(out + a + 1, name, b);
    out[a + 1 + b] = '\0';
    return true;
}

BKCrashLine& BKCrashLine::add(const char* part, size_t count) {
    // One byte stays reserved for the terminator, so length never passes sizeof text - 1 and this
    // subtraction cannot wrap.
    size_t room = sizeof text - 1 - length;
    count = count < room ? count : room;
    std::memcpy(text + length, part, count);
    length += count;
    text[length] = '\0';
    return *this;
}

BKCrashLine& BKCrashLine::add(const char* part) {
    return add(part, sf::boundedLength(part, sizeof text));
}

BKCrashLine& BKCrashLine::decimal(uint64_t value) {
    // The largest 64-bit value has 20 decimal digits, so 24 bytes are enough.
    char digits[24];
    size_t n = sf::formatDecimal(digits, sizeof digits, value);
    return add(digits, n);
}

BKCrashLine& BKCrashLine::hex(uint64_t value, size_t digitCount) {
    char digits[24];
    size_t n = sf::formatHex(digits, sizeof digits, value, digitCount);
    return add(digits, n);
}

BKCrashLine& BKCrashLine::pad(size_t column) {
    while (length < column && length < sizeof text - 1)
        text[length++] = ' ';
    text[length] = '\0';
    return *this;
}

// Signal-safe output, formatting and memory reads.
#include "platform/signalsafe/SafeIO.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace pf::signalsafe {

// A write may take only part of the bytes, so the cursor moves on by what was accepted and the
// rest is tried again. On failure, some bytes may already have gone out.
bool writeAll(int fd, const void* bytes, std::size_t length) {
    const char* cursor = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t written = ::write(fd, cursor, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        cursor += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

namespace {

// Takes the digits last first, as the formatters produce them, and reverses them into the buffer.
// Truncation drops the low-order digits: 1234 with a capacity of 3 becomes "12". A capacity of 0
// writes nothing, not even the NUL.
std::size_t emitDigits(char* buffer, std::size_t capacity, const char* digits, std::size_t count) {
    if (capacity == 0)
        return 0;
    std::size_t n = count < capacity - 1 ? count : capacity - 1;
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = digits[count - 1 - i];
    buffer[n] = '\0';
    return n;
}

}  // namespace

std::size_t formatDecimal(char* buffer, std::size_t capacity, std::uint64_t value) {
    char reversed[24];
    std::size_t count = 0;
    // The body runs at least once, so that 0 gives "0". The largest 64-bit value has 20 digits,
    // which fits in reversed.
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return emitDigits(buffer, capacity, reversed, count);
}

std::size_t formatSignedDecimal(char* buffer, std::size_t capacity, std::int64_t value) {
    if (value >= 0)
        return formatDecimal(buffer, capacity, static_cast<std::uint64_t>(value));
    // There is no room for both a sign and the NUL, so this leaves an empty string, or touches
    // nothing when the capacity is 0.
    if (capacity < 2)
        return formatDecimal(buffer, capacity, 0);
    buffer[0] = '-';
    // Negate in unsigned arithmetic so that the smallest value does not overflow.
    std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(value);
    return 1 + formatDecimal(buffer + 1, capacity - 1, magnitude);
}

// Pads with leading zeros up to minDigits, itself capped at the 20 characters of reversed: 0x2a
// with minDigits 4 gives "002a".
std::size_t formatHex(char* buffer, std::size_t capacity, std::uint64_t value,
                      std::size_t minDigits) {
    static const char kDigits[] = "0123456789abcdef";
    char reversed[20];
    std::size_t count = 0;
    do {
        reversed[count++] = kDigits[value & 0xf];
        value >>= 4;
    } while (value != 0 || (count < minDigits && count < sizeof reversed));
    return emitDigits(buffer, capacity, reversed, count);
}

std::size_t formatHexBytes(char* buffer, std::size_t capacity, const std::uint8_t* bytes,
                           std::size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    if (capacity == 0)
        return 0;
    std::size_t n = 0;
    // Only whole bytes are written, with one place kept for the NUL: a capacity of 5 holds two
    // bytes, a capacity of 4 only one.
    for (std::size_t i = 0; i < count && n + 2 < capacity; ++i) {
        buffer[n++] = kDigits[bytes[i] >> 4];
        buffer[n++] = kDigits[bytes[i] & 0xf];
    }
    buffer[n] = '\0';
    return n;
}

bool readMemory(std::uintptr_t address, void* destination, std::size_t length) {
    struct iovec local = {destination, length};
    struct iovec remote = {reinterpret_cast<void*>(address), length};
    ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    // A failed call answers -1 and a partial one a smaller count; both count as failure, although
    // part of the destination may then have been overwritten.
    return got == static_cast<ssize_t>(length);
}

// Checks the limit before it reads the character, so text without a NUL gives max and nothing
// beyond it is touched. A null pointer counts as empty.
std::size_t boundedLength(const char* text, std::size_t max) {
    if (text == nullptr)
        return 0;
    std::size_t n = 0;
    while (n < max && text[n] != '\0')
        ++n;
    return n;
}

void copyText(char* destination, std::size_t capacity, const char* source) {
    if (capacity == 0)
        return;
    std::size_t n = boundedLength(source, capacity - 1);
    for (std::size_t i = 0; i < n; ++i)
        destination[i] = source[i];
    destination[n] = '\0';
}

}  // namespace pf::signalsafe

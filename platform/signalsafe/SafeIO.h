// Output, number formatting and memory reads that are safe inside a signal handler:
// system calls and caller-owned fixed buffers only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pf::signalsafe {

// Writes every byte, retrying when interrupted; false on any other error.
bool writeAll(int fd, const void* bytes, std::size_t length);

// Formats into `buffer` (NUL-terminated, truncated to fit) and answers the characters written.
std::size_t formatDecimal(char* buffer, std::size_t capacity, std::uint64_t value);
std::size_t formatSignedDecimal(char* buffer, std::size_t capacity, std::int64_t value);
// Lower-case hexadecimal, at least `minDigits` digits.
std::size_t formatHex(char* buffer, std::size_t capacity, std::uint64_t value,
                      std::size_t minDigits = 1);
// Two lower-case digits per byte.
std::size_t formatHexBytes(char* buffer, std::size_t capacity, const std::uint8_t* bytes,
                           std::size_t count);

// Copies `length` bytes at `address` of this process; false when any of them is unreadable.
// Goes through the kernel, so a bad pointer fails instead of faulting.
bool readMemory(std::uintptr_t address, void* destination, std::size_t length);

// The length of a NUL-terminated string, reading at most `max` bytes.
std::size_t boundedLength(const char* text, std::size_t max);
// Copies with truncation; always NUL-terminates when `capacity` > 0.
void copyText(char* destination, std::size_t capacity, const char* source);

}  // namespace pf::signalsafe

// Whole reads and writes over plain descriptors, retried on interruption and short counts;
// they allocate nothing, so the crash-time writer can use them too.
#pragma once

#include <sys/types.h>
#include <cstddef>

// Writes all `length` bytes; false on any failure.
bool BKWriteAll(int fd, const void* bytes, size_t length);
// Reads `length` bytes unless the file ends first; answers the count read, or -1.
ssize_t BKReadFully(int fd, void* bytes, size_t length);

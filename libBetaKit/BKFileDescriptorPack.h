// The file-descriptor MessagePack writer and its two readers. The writers allocate nothing and
// take no lock, so the crash handlers can use them; each answers whether everything was written,
// and nothing is written for the descriptor -1.
#pragma once

#include <cstddef>
#include <cstdint>

bool BKWriteMapHeader(int fd, uint32_t count);
bool BKWriteArrayHeader(int fd, uint32_t count);
bool BKWriteRaw(int fd, const void* bytes, uint32_t length);
bool BKWriteUInt32(int fd, uint32_t value);

// Reads one raw value (A0-BF, DA, DB) into `buffer`, which is cleared first; answers the count
// read, or -1 for another type byte, a failed read, or a length above `size`.
int64_t BKReadString(int fd, char* buffer, size_t size);
// Reads five bytes and answers the big-endian value of the last four (the type byte is not
// checked); -1 when the read fails.
int64_t BKReadUInt32(int fd);

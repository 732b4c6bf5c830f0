// Session log files: entries appended to "<session>.ulog", each full 64 KiB segment compressed
// into a zlib stream appended to "<session>.zlog", both joined into "<session>.log" for sending.
// Appends and joins of one log are serialised by a per-log lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kBKLogSegmentSize = 65536;
inline constexpr size_t kBKLogHeaderSize = 5;

// One entry: the map {"Message": line, "Time": seconds since 1970 as unsigned 32-bit}.
std::optional<std::vector<uint8_t>> BKPackLogEntry(std::string_view message, uint32_t time);

// Appends one packed entry to the log at `basePath`; answers 0, or the system error number
// when the ".ulog" can be neither opened nor created, or a write fails.
int BKAppendLogEntry(const uint8_t* entry, size_t length, const std::string& basePath);

// Compresses the rest of `ulogFd` into one zlib stream appended to `zlogFd`; 0 or -1.
int BKCompressLogSegment(int ulogFd, int zlogFd);

// Joins ".ulog" and ".zlog" into ".log" (unless one exists or the ".ulog" was sent already)
// and deletes the pieces. A join that cannot be written keeps the pieces.
void BKMergeSessionLog(const std::string& basePath);

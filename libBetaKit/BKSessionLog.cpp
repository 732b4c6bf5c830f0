// Session log files: append with segment compaction, zlib compression and the join.
#include "libBetaKit/BKSessionLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "libBetaKit/BKFileIO.h"
#include "libBetaKit/BKPackBuffer.h"

namespace {

// One lock per log path: entries come from any thread, the join from the main thread or the
// start-up sweep. Sessions are few per process, so the table is never pruned.
std::mutex& lockForLog(const std::string& basePath) {
    static std::mutex tableLock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard<std::mutex> guard(tableLock);
    auto& slot = locks[basePath];
    if (!slot) {
        slot = std::make_unique<std::mutex>();
    }
    return *slot;
}

// Feeds one block to the compressor and writes its output in chunks of up to 64 KiB.
bool deflateBlock(z_stream& zs, uint8_t* in, size_t n, bool last, int zlogFd) {
    static thread_local uint8_t out[kBKLogSegmentSize];
    zs.next_in = in;
    zs.avail_in = static_cast<uInt>(n);
    int rc;
    do {
        zs.next_out = out;
        zs.avail_out = sizeof out;
        rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) {
            return false;
        }
        size_t have = sizeof out - zs.avail_out;
        if (have && !BKWriteAll(zlogFd, out, have)) {
            return false;
        }
    } while (zs.avail_out == 0 || (last && rc != Z_STREAM_END));
    return true;
}

bool copyRest(int from, int to) {
    uint8_t block[512];
    for (;;) {
        ssize_t n = BKReadFully(from, block, sizeof block);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (!BKWriteAll(to, block, static_cast<size_t>(n))) {
            return false;
        }
    }
}

// Writes the ".log" under a temporary name and links it into place, so that a crash never
// leaves a half-written ".log" that a later join would keep as it is.
bool writeJoinedLog(const std::string& basePath, const uint8_t header[5], int zlogFd, int ulogFd) {
    std::string logPath = basePath + ".log";
    std::string partPath = basePath + ".log.part";
    int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = BKWriteAll(fd, header, kBKLogHeaderSize) && (zlogFd < 0 || copyRest(zlogFd, fd)) &&
              copyRest(ulogFd, fd) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::link(partPath.c_str(), logPath.c_str()) != 0) {
        ok = errno == EEXIST;  // another join got there first: keep its file
    }
    ::unlink(partPath.c_str());
    return ok;
}

}  // namespace

std::optional<std::vector<uint8_t>> BKPackLogEntry(std::string_view message, uint32_t time) {
    auto headerSize = [](size_t n) -> uint64_t { return n < 16 ? 1 : n < 65536 ? 3 : 5; };
    BKPackBuffer buffer;
    uint64_t size = 1 + 1 + 7 + headerSize(message.size()) + message.size() + 1 + 4 + 5;
    if (!buffer.begin(size) || !BKPackMapHeader(buffer, 2) || !BKPackRaw(buffer, "Message", 7) ||
        !BKPackRaw(buffer, message.data(), message.size()) || !BKPackRaw(buffer, "Time", 4) ||
        !BKPackUInt32(buffer, time)) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(buffer.start, buffer.start + buffer.position);
}

int BKCompressLogSegment(int ulogFd, int zlogFd) {
    z_stream zs{};
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) {
        return -1;
    }
    std::unique_ptr<uint8_t[]> in(new uint8_t[kBKLogSegmentSize]);
    bool ok = true, last = false;
    while (ok && !last) {
        ssize_t n = BKReadFully(ulogFd, in.get(), kBKLogSegmentSize);
        uint8_t probe;
        ssize_t more = n < 0 ? -1 : BKReadFully(ulogFd, &probe, 1);
        ok = n >= 0 && more >= 0 && (more == 0 || ::lseek(ulogFd, -1, SEEK_CUR) >= 0);
        last = more == 0;
        ok = ok && deflateBlock(zs, in.get(), static_cast<size_t>(n), last, zlogFd);
    }
    deflateEnd(&zs);
    return ok ? 0 : -1;
}

namespace {

// The header for the log after one more entry: 0xDD and the count of all entries so far.
void nextHeader(int fd, uint8_t header[5]) {
    uint8_t old[5];
    uint32_t count = 1;
    if (::pread(fd, old, sizeof old, 0) == static_cast<ssize_t>(sizeof old)) {
        count =
            (uint32_t{old[1]} << 24 | uint32_t{old[2]} << 16 | uint32_t{old[3]} << 8 | old[4]) + 1;
    }
    header[0] = kBKMsgPackArray32;
    for (int i = 0; i < 4; ++i) {
        header[1 + i] = static_cast<uint8_t>(count >> (24 - 8 * i));
    }
}

// The ".zlog" with one more stream: written beside it and renamed into place, so a process
// killed while compressing leaves the old ".zlog" whole rather than a torn stream that every
// later one would follow.
bool appendStream(int ulogFd, const std::string& basePath) {
    std::string zlogPath = basePath + ".zlog", partPath = basePath + ".zlog.part";
    int partFd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (partFd < 0) {
        return false;
    }
    bool ok = true;
    int oldFd = ::open(zlogPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (oldFd >= 0) {
        ok = copyRest(oldFd, partFd);
        ::close(oldFd);
    } else {
        ok = errno == ENOENT;
    }
    ok = ok && ::lseek(ulogFd, kBKLogHeaderSize, SEEK_SET) >= 0 &&
         BKCompressLogSegment(ulogFd, partFd) == 0;
    ok = ::close(partFd) == 0 && ok;
    ok = ok && ::rename(partPath.c_str(), zlogPath.c_str()) == 0;
    if (!ok) {
        ::unlink(partPath.c_str());
    }
    return ok;
}

// Moves the full segments of the ".ulog" into the ".zlog" and starts the ".ulog" again with
// the rest of the entry. A failed compression keeps everything in the ".ulog" instead, so no
// line is lost.
int compact(int ulogFd, const std::string& basePath, const uint8_t* rest, size_t restLength) {
    bool compressed = appendStream(ulogFd, basePath);
    // Truncating keeps the header in place: the ".ulog" never goes missing meanwhile.
    if (compressed && ::ftruncate(ulogFd, kBKLogHeaderSize) != 0) {
        return errno;
    }
    if (::lseek(ulogFd, 0, SEEK_END) < 0 || !BKWriteAll(ulogFd, rest, restLength)) {
        return errno ? errno : EIO;
    }
    return 0;
}

// The entry goes in before the header counts it: a process killed in between leaves a count
// one short, so a reader finds every announced entry (and at most one more), never a missing one.
int appendLocked(const uint8_t* entry, size_t length, const std::string& basePath) {
    int fd = ::open((basePath + ".ulog").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    uint8_t header[5];
    nextHeader(fd, header);
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size >= 0 && size < static_cast<off_t>(kBKLogHeaderSize)) {
        // A new or torn header: the entries start after five bytes, counted once written.
        const uint8_t none[5] = {kBKMsgPackArray32, 0, 0, 0, 0};
        size = ::pwrite(fd, none, sizeof none, 0) == static_cast<ssize_t>(sizeof none)
                   ? ::lseek(fd, kBKLogHeaderSize, SEEK_SET)
                   : -1;
    }
    if (size < 0) {
        int error = errno;
        ::close(fd);
        return error;
    }
    size_t stored = static_cast<size_t>(size) - kBKLogHeaderSize;
    size_t total = stored + length;
    int result = 0;
    if (total < kBKLogSegmentSize) {
        result = BKWriteAll(fd, entry, length) ? 0 : errno;
    } else {
        size_t boundary = total / kBKLogSegmentSize * kBKLogSegmentSize;
        // After a failed compression the ".ulog" may already pass a boundary: then the whole
        // entry joins the next attempt.
        size_t head = boundary > stored ? boundary - stored : length;
        result = BKWriteAll(fd, entry, head) ? compact(fd, basePath, entry + head, length - head)
                                             : errno;
    }
    // Always at offset 0, also when a short header was read.
    if (result == 0 &&
        ::pwrite(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        result = errno;
    }
    ::close(fd);
    return result;
}

}  // namespace

int BKAppendLogEntry(const uint8_t* entry, size_t length, const std::string& basePath) {
    std::lock_guard<std::mutex> guard(lockForLog(basePath));
    return appendLocked(entry, length, basePath);
}

void BKMergeSessionLog(const std::string& basePath) {
    std::lock_guard<std::mutex> guard(lockForLog(basePath));
    std::string ulogPath = basePath + ".ulog", zlogPath = basePath + ".zlog";
    int ulogFd = ::open(ulogPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (ulogFd < 0) {
        return;
    }
    int zlogFd = ::open(zlogPath.c_str(), O_RDONLY | O_CLOEXEC);
    uint8_t header[5];
    bool keepPieces = false;
    if (BKReadFully(ulogFd, header, sizeof header) == static_cast<ssize_t>(sizeof header) &&
        std::memcmp(header, "sent", 5) != 0) {
        struct stat existing {};
        if (::stat((basePath + ".log").c_str(), &existing) != 0) {
            keepPieces = !writeJoinedLog(basePath, header, zlogFd, ulogFd);
        }
    }
    ::close(ulogFd);
    if (zlogFd >= 0) {
        ::close(zlogFd);
    }
    if (!keepPieces) {
        ::unlink(zlogPath.c_str());
        ::unlink(ulogPath.c_str());
        // What a compression cut short by a killed process left behind.
        ::unlink((zlogPath + ".part").c_str());
    }
}

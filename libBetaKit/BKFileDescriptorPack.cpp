// File-descriptor MessagePack: plain write and read calls over fixed buffers.
#include "libBetaKit/BKFileDescriptorPack.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "libBetaKit/BKFileIO.h"
#include "libBetaKit/BKPackBuffer.h"

namespace {

// Builds MessagePack headers and integers in small stack arrays for BKWriteAll, and decodes two of
// those forms through BKReadFully. A map or array header carries only the count, so the caller
// must write that many entries after it. Nothing is kept beyond the descriptor's position, so a
// call that fails midway leaves earlier bytes already written or consumed.
bool writeHeader(int fd, uint8_t fixBase, uint8_t code16, uint8_t code32, uint32_t count) {
    if (fd == -1) {
        return false;
    }
    uint8_t header[5];
    size_t n = BKMsgPackHeader(fixBase, code16, code32, count, header);
    return BKWriteAll(fd, header, n);
}

// The first byte is the most significant: 01 02 gives 1, then 1 * 256 + 2 = 258.
uint64_t bigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

}  // namespace

bool BKWriteMapHeader(int fd, uint32_t count) {
    return writeHeader(fd, kBKMsgPackFixMap, kBKMsgPackMap16, kBKMsgPackMap32, count);
}

bool BKWriteArrayHeader(int fd, uint32_t count) {
    return writeHeader(fd, kBKMsgPackFixArray, kBKMsgPackArray16, kBKMsgPackArray32, count);
}

bool BKWriteRaw(int fd, const void* bytes, uint32_t length) {
    return writeHeader(fd, kBKMsgPackFixRaw, kBKMsgPackRaw16, kBKMsgPackRaw32, length) &&
           BKWriteAll(fd, bytes, length);
}

bool BKWriteUInt32(int fd, uint32_t value) {
    if (fd == -1) {
        return false;
    }
    uint8_t bytes[5] = {kBKMsgPackUInt32, static_cast<uint8_t>(value >> 24),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value)};
    return BKWriteAll(fd, bytes, sizeof bytes);
}

int64_t BKReadString(int fd, char* buffer, size_t size) {
    uint8_t header[5];
    if (BKReadFully(fd, header, 1) != 1) {
        return -1;
    }
    size_t headerLength;
    if (header[0] >= 0xA0 && header[0] <= 0xBF) {
        headerLength = 1;
    } else if (header[0] == kBKMsgPackRaw16) {
        headerLength = 3;
    } else if (header[0] == kBKMsgPackRaw32) {
        headerLength = 5;
    } else {
        return -1;
    }
    if (headerLength > 1 &&
        BKReadFully(fd, header + 1, headerLength - 1) != static_cast<ssize_t>(headerLength - 1)) {
        return -1;
    }
    // The short form keeps its length in the type byte's low five bits, so A5 means 5.
    uint64_t length =
        headerLength == 1 ? (header[0] & 0x1F) : bigEndian(header + 1, headerLength - 1);
    if (buffer != nullptr && size > 0) {
        std::memset(buffer, 0, size);
    }
    // Refused before the body is read, so its bytes stay unread. A length equal to size passes and
    // leaves no zero at the end.
    if (length > size) {
        return -1;
    }
    return BKReadFully(fd, buffer, static_cast<size_t>(length));
}

int64_t BKReadUInt32(int fd) {
    uint8_t bytes[5];
    if (BKReadFully(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
        return -1;
    }
    // The wider signed result keeps FFFFFFFF, 4294967295, apart from the failure answer -1.
    return static_cast<int64_t>(bigEndian(bytes + 1, 4));
}

// Strict reading of the beta kit's MessagePack and ".log" files.
#include "tests/fakes/BKMsgPackReader.h"

#include <zlib.h>
#include <cstring>

namespace vlfake {

namespace {

// Turns MessagePack bytes into item trees and ".log" files into message and time records,
// rejecting malformed or oversized input with a reason. A cursor class dispatches on the type
// byte: scalars are read directly, containers recurse through value, and an array32 that begins
// with a zlib stream is handed to a second cursor over the inflated bytes. The public readers
// create a cursor per value, and readLog first has logEntryBytes join the streams and the plain
// rest, then reads the entries one by one.
bool inflateStream(const uint8_t* bytes, size_t length, size_t* offset, std::string& out);

// A zlib stream's first two bytes (deflate, a valid check), which no value of the kit starts
// with: it never writes positive fixnums.
bool startsZlibStream(const uint8_t* p, size_t length) {
    // For example 78 9C passes: the low nibble of 0x78 is 8, the high nibble is 7, and 0x789C =
    // 30876 = 31 * 996.
    return length >= 2 && (p[0] & 0x0F) == 8 && (p[0] >> 4) <= 7 && (p[0] * 256 + p[1]) % 31 == 0;
}

class Reader {
  public:
    // The offset must not exceed the length, since the bytes left are computed as an unsigned
    // difference.
    Reader(const uint8_t* bytes, size_t length, size_t offset)
        : p_(bytes), n_(length), at_(offset) {}

    std::optional<BKMsgPackItem> value(size_t depth);
    size_t offset() const { return at_; }
    const std::string& error() const { return error_; }

  private:
    bool fail(const std::string& message) {
        // Only the first message is kept, so the innermost cause survives while callers unwind.
        // The offset counts within this reader's own bytes, which for log entries means the
        // inflated ones.
        if (error_.empty()) {
            error_ = message + " at offset " + std::to_string(at_);
        }
        return false;
    }
    bool take(size_t count, uint64_t* out);
    bool scalar(uint8_t code, BKMsgPackItem& item);
    bool container(uint8_t code, BKMsgPackItem& item, size_t depth);
    bool compressedElements(uint64_t count, BKMsgPackItem& item, size_t depth);

    const uint8_t* p_;
    size_t n_;
    size_t at_;
    std::string error_;
};

bool Reader::take(size_t count, uint64_t* out) {
    // On failure neither the position nor the output changes.
    if (n_ - at_ < count) {
        return fail("truncated value");
    }
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i) {
        v = (v << 8) | p_[at_ + i];
    }
    at_ += count;
    *out = v;
    return true;
}

bool Reader::scalar(uint8_t code, BKMsgPackItem& item) {
    using T = BKMsgPackItem::Type;
    uint64_t v = 0;
    if (code == 0xC0) {
        item.type = T::Nil;
        return true;
    }
    if (code == 0xC2 || code == 0xC3) {
        item.type = T::Boolean;
        item.boolean = code == 0xC3;
        return true;
    }
    if (code == 0xCA || code == 0xCB) {
        bool isFloat = code == 0xCA;
        if (!take(isFloat ? 4 : 8, &v)) {
            return false;
        }
        item.type = isFloat ? T::Float : T::Double;
        if (isFloat) {
            float f;
            uint32_t bits = static_cast<uint32_t>(v);
            // Copying the bits reinterprets them without breaking aliasing rules; the float is
            // then widened, so both forms end up in doubleValue.
            std::memcpy(&f, &bits, 4);
            item.doubleValue = f;
        } else {
            std::memcpy(&item.doubleValue, &v, 8);
        }
        return true;
    }
    if (code >= 0xCC && code <= 0xD3) {
        // Both groups of four codes use widths 1, 2, 4 and 8. For 0xD1, (0xD1 - 0xCC) % 4 = 1,
        // which gives 2 bytes.
        size_t width = size_t{1} << ((code - 0xCC) % 4);
        if (!take(width, &v)) {
            return false;
        }
        item.type = code <= 0xCF ? T::Unsigned : T::Signed;
        item.unsignedValue = v;
        // A one-byte FF is shifted up by 56 and back down to give -1. Both number fields are
        // filled for either group, so 0xCC FF has unsignedValue 255 but signedValue -1; the type
        // says which one to use.
        int shift = static_cast<int>(64 - 8 * width);  // sign-extend the signed forms
        item.signedValue = static_cast<int64_t>(v << shift) >> shift;
        return true;
    }
    // Positive and negative fixnums end up here too, since value sends every code that is not a
    // container to this method.
    return fail("not a code the kit writes: " + std::to_string(code));
}

bool Reader::container(uint8_t code, BKMsgPackItem& item, size_t depth) {
    using T = BKMsgPackItem::Type;
    uint64_t count = 0;
    // Short forms hold the count in the code itself: five bits for raw, so 0xA5 is 5 bytes, and
    // four bits for maps and arrays, so 0x93 is 3 elements. The long forms are followed by a count
    // of 2 or 4 bytes.
    bool isRaw = (code >= 0xA0 && code <= 0xBF) || code == 0xDA || code == 0xDB;
    bool isMap = (code >= 0x80 && code <= 0x8F) || code == 0xDE || code == 0xDF;
    if (code >= 0xA0 && code <= 0xBF) {
        count = code & 0x1F;
    } else if (code <= 0x9F) {
        count = code & 0x0F;
    } else if (!take(code == 0xDA || code == 0xDC || code == 0xDE ? 2 : 4, &count)) {
        return false;
    }
    if (isRaw) {
        if (n_ - at_ < count) {
            return fail("raw runs past the end");
        }
        item.type = T::Raw;
        item.raw.assign(reinterpret_cast<const char*>(p_ + at_), count);
        at_ += count;
        return true;
    }
    if (code == 0xDD && startsZlibStream(p_ + at_, n_ - at_)) {
        return compressedElements(count, item, depth);  // a session log joined on disk
    }
    // A map of n pairs is read as 2n values. The count has at most 32 bits, so doubling it cannot
    // overflow 64.
    uint64_t members = isMap ? count * 2 : count;
    // Checking first also bounds the reserve below, so a short body announcing billions of
    // elements fails before memory is requested for them.
    if (members > n_ - at_) {  // every member takes at least one byte
        return fail("count larger than the bytes left");
    }
    item.type = isMap ? T::Map : T::Array;
    item.elements.reserve(members);
    for (uint64_t i = 0; i < members; ++i) {
        auto element = value(depth + 1);
        if (!element) {
            return false;
        }
        item.elements.push_back(std::move(*element));
    }
    return true;
}

// The elements of a ".log" inside a body: complete zlib streams of entry bytes, then the rest
// of the entries as they stand; an entry may run from a stream on into the plain bytes.
bool Reader::compressedElements(uint64_t count, BKMsgPackItem& item, size_t depth) {
    std::string entries;
    size_t offset = at_;
    // The offset moves only after a whole stream has inflated, so when the loop stops it points at
    // the first plain byte.
    while (startsZlibStream(p_ + offset, n_ - offset) && inflateStream(p_, n_, &offset, entries)) {
    }
    if (entries.empty()) {
        return fail("a log's zlib stream does not inflate");
    }
    size_t inflated = entries.size();
    // The plain rest reaches to the end of the body, including values after the log, because where
    // the log ends is known only once its entries are read.
    if (inflated + (n_ - offset) > BKMsgPackReader::kMaximumLogBytes) {
        return fail("log larger than the reader accepts");
    }
    entries.append(reinterpret_cast<const char*>(p_ + offset), n_ - offset);
    Reader inner(reinterpret_cast<const uint8_t*>(entries.data()), entries.size(), 0);
    item.type = BKMsgPackItem::Type::Array;
    for (uint64_t i = 0; i < count; ++i) {
        auto element = inner.value(depth + 1);
        if (!element) {
            return fail("log entry " + std::to_string(i) + ": " + inner.error());
        }
        item.elements.push_back(std::move(*element));
    }
    // The position below is computed by subtracting the inflated size, so entries must use up at
    // least that many bytes.
    if (inner.offset() < inflated) {
        return fail("log entries end inside a compressed segment");
    }
    // Past the inflated part, joined and original bytes match one to one. With 1000 inflated
    // bytes, an inner stop at 1040 and plain bytes from 300, reading resumes at 300 + 40 = 340.
    at_ = offset + (inner.offset() - inflated);
    return true;
}

std::optional<BKMsgPackItem> Reader::value(size_t depth) {
    // The outermost value has depth 0, so depth 512 is still read and 513 fails. This bounds the
    // recursion on hostile nesting.
    if (depth > BKMsgPackReader::kMaximumDepth) {
        fail("nesting too deep");
        return std::nullopt;
    }
    uint64_t code = 0;
    if (!take(1, &code)) {
        return std::nullopt;
    }
    BKMsgPackItem item;
    item.code = static_cast<uint8_t>(code);
    // The first range covers short maps, arrays and raws, the second their long forms; raws count
    // as containers here because they also carry a length.
    bool isContainer = (code >= 0x80 && code <= 0xBF) || (code >= 0xDA && code <= 0xDF);
    bool ok = isContainer ? container(item.code, item, depth) : scalar(item.code, item);
    if (!ok) {
        return std::nullopt;
    }
    return item;
}

void setError(std::string* out, const std::string& message) {
    if (out) {
        *out = message;
    }
}

// Inflates one complete zlib stream at `*offset` into `out`; false when the bytes there are
// not one (they are then the uncompressed rest).
bool inflateStream(const uint8_t* bytes, size_t length, size_t* offset, std::string& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        return false;
    }
    zs.next_in = const_cast<uint8_t*>(bytes + *offset);
    zs.avail_in = static_cast<uInt>(length - *offset);
    // Output is gathered separately so that a stream failing halfway adds nothing to the caller's
    // bytes.
    std::string produced;
    uint8_t chunk[16384];
    int rc;
    // Truncated input does not loop forever: once inflate can make no progress it returns
    // something other than Z_OK. The size test stops a small stream from expanding without limit.
    do {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        produced.append(reinterpret_cast<char*>(chunk), sizeof chunk - zs.avail_out);
    } while (rc == Z_OK && out.size() + produced.size() <= BKMsgPackReader::kMaximumLogBytes);
    // Whatever zlib left unread belongs to the next stream or to the plain rest: with 500 bytes
    // offered and 380 left, 120 were consumed.
    size_t consumed = length - *offset - zs.avail_in;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        return false;
    }
    *offset += consumed;
    out += produced;
    return true;
}

}  // namespace

const BKMsgPackItem* BKMsgPackItem::find(const std::string& key) const {
    if (type != Type::Map) {
        return nullptr;
    }
    // Keys sit at even positions with their values right after them. If a key is repeated, the
    // first one wins.
    for (size_t i = 0; i + 1 < elements.size(); i += 2) {
        if (elements[i].type == Type::Raw && elements[i].raw == key) {
            return &elements[i + 1];
        }
    }
    return nullptr;
}

std::optional<BKMsgPackItem> BKMsgPackReader::readOne(const uint8_t* bytes, size_t length,
                                                      size_t* offset, std::string* error) {
    Reader reader(bytes, length, *offset);
    auto item = reader.value(0);
    // On failure the caller's offset stays where it was, because it is updated only after a
    // complete value.
    if (!item) {
        setError(error, reader.error());
        return std::nullopt;
    }
    *offset = reader.offset();
    return item;
}

std::optional<BKMsgPackItem> BKMsgPackReader::read(const uint8_t* bytes, size_t length,
                                                   std::string* error) {
    size_t offset = 0;
    auto item = readOne(bytes, length, &offset, error);
    if (item && offset != length) {
        setError(error, "bytes after the value at offset " + std::to_string(offset));
        return std::nullopt;
    }
    return item;
}

std::optional<std::string> BKMsgPackReader::logEntryBytes(const uint8_t* bytes, size_t length,
                                                          std::string* error) {
    // The header is the code byte plus a four-byte count, which is why entry bytes start at offset
    // 5.
    if (length < 5 || bytes[0] != 0xDD) {
        setError(error, "no array32 header");
        return std::nullopt;
    }
    std::string entries;
    size_t offset = 5;
    // No look at the first bytes is needed here: plain entries fail to inflate, which ends the
    // loop and leaves the offset on them.
    while (offset < length && inflateStream(bytes, length, &offset, entries)) {
    }
    if (entries.size() + (length - offset) > kMaximumLogBytes) {
        setError(error, "log larger than the reader accepts");
        return std::nullopt;
    }
    entries.append(reinterpret_cast<const char*>(bytes + offset), length - offset);
    return entries;
}

std::optional<std::vector<BKLogEntryRecord>> BKMsgPackReader::readLog(const uint8_t* bytes,
                                                                      size_t length,
                                                                      std::string* error) {
    auto entries = logEntryBytes(bytes, length, error);
    if (!entries) {
        return std::nullopt;
    }
    // logEntryBytes has already made sure that five bytes exist, so it must run before this. The
    // count is big-endian: 00 00 01 02 means 258 entries.
    uint32_t count =
        uint32_t{bytes[1]} << 24 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 8 | bytes[4];
    const auto* p = reinterpret_cast<const uint8_t*>(entries->data());
    std::vector<BKLogEntryRecord> records;
    size_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto item = readOne(p, entries->size(), &offset, error);
        if (!item) {
            return std::nullopt;
        }
        // Code 0x82 is a map of exactly two pairs, so elements 0 to 3 exist. It has to be tested
        // before they are indexed.
        bool wellFormed = item->type == BKMsgPackItem::Type::Map && item->code == 0x82 &&
                          item->elements[0].raw == "Message" &&
                          item->elements[1].type == BKMsgPackItem::Type::Raw &&
                          item->elements[2].raw == "Time" && item->elements[3].code == 0xCE;
        if (!wellFormed) {
            setError(error, "entry " + std::to_string(i) + " is not {Message, Time}");
            return std::nullopt;
        }
        records.push_back(
            {item->elements[1].raw, static_cast<uint32_t>(item->elements[3].unsignedValue)});
    }
    // Together with the loop this enforces the count both ways: too few entries fail in readOne,
    // surplus bytes fail here.
    if (offset != entries->size()) {
        setError(error, "bytes after the announced entries");
        return std::nullopt;
    }
    return records;
}

}  // namespace vlfake

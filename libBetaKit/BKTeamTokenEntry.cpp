// The team token's entry, packed ahead, and the search for where it goes in a body.
#include "libBetaKit/BKTeamTokenEntry.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "libBetaKit/BKPackBuffer.h"

namespace {

// Packs the team token once as a ready key-and-value pair and works out where those bytes belong
// in a MessagePack body. The search walks object headers through a BKByteSource, so the same code
// serves a body in memory and one read piecewise from elsewhere. It describes the result as a
// splice, which addTo() carries out by copying the body around it. The atomic length doubles as
// the sign that a token is set; set() and addTo() also share a mutex, which find() and bytes() do
// not take.
constexpr size_t kEntryCapacity = 4096;
uint8_t gEntry[kEntryCapacity];
std::atomic<size_t> gEntryLength{0};
std::mutex gEntryMutex;

constexpr char kBundleKey[] = "bundle_info";
constexpr char kTokenKey[] = "team_token";

uint64_t bigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// One object's header: the bytes it takes itself and the objects nested in it.
struct Head {
    uint8_t code = 0;
    uint64_t length = 0;
    uint64_t children = 0;
    uint64_t count = 0;  // a raw's length or a container's count
};

// The range is checked before the callback runs, because readMemory() copies without any check of
// its own.
bool readSized(const BKByteSource& s, uint64_t at, size_t width, uint64_t* value) {
    uint8_t bytes[8];
    if (width > sizeof bytes || at + width > s.size || !s.read(s.context, at, bytes, width))
        return false;
    *value = bigEndian(bytes, width);
    return true;
}

// Containers and raws with a sized count: the count's width and what it counts.
bool sizedHead(const BKByteSource& s, uint64_t at, Head* h) {
    struct Form {
        uint8_t code;
        uint8_t width;
        uint8_t extra;  // ext type byte
        uint8_t kind;   // 0 bytes, 1 array, 2 map
    };
    static constexpr Form kForms[] = {
        {0xC4, 1, 0, 0}, {0xC5, 2, 0, 0}, {0xC6, 4, 0, 0}, {0xC7, 1, 1, 0}, {0xC8, 2, 1, 0},
        {0xC9, 4, 1, 0}, {0xD9, 1, 0, 0}, {0xDA, 2, 0, 0}, {0xDB, 4, 0, 0}, {0xDC, 2, 0, 1},
        {0xDD, 4, 0, 1}, {0xDE, 2, 0, 2}, {0xDF, 4, 0, 2}};
    for (const Form& f : kForms) {
        if (f.code != h->code)
            continue;
        if (!readSized(s, at + 1, f.width, &h->count))
            return false;
        // For bytes the payload belongs to the length; for containers only the header does. A 0xDA
        // raw of 300 bytes gives length 3 + 300 = 303 and no children.
        h->length = 1 + f.width + f.extra + (f.kind == 0 ? h->count : 0);
        // The kind doubles as the multiplier: a 0xDE map of 20 pairs gives length 3 and 40
        // children, keys and values counted separately.
        h->children = f.kind == 0 ? 0 : h->count * f.kind;
        return true;
    }
    // Reached for 0xC1, the one code MessagePack leaves unused.
    return false;
}

// Succeeds as soon as the header itself can be read. The length may still run past the end of the
// source, so callers compare it with the size before they move on.
bool readHead(const BKByteSource& s, uint64_t at, Head* h) {
    if (at >= s.size || !s.read(s.context, at, &h->code, 1))
        return false;
    uint8_t c = h->code;
    h->length = 1;
    h->children = 0;
    h->count = 0;
    if (c <= 0x7F || c >= 0xE0 || c == 0xC0 || c == 0xC2 || c == 0xC3)
        return true;
    if (c <= 0x8F || (c >= 0x90 && c <= 0x9F)) {
        // The low four bits are the count: 0x83 is a map of 3 pairs, so 6 children, and 0x93 an
        // array of 3.
        h->count = c & 0x0F;
        h->children = c <= 0x8F ? h->count * 2 : h->count;
        return true;
    }
    if (c <= 0xBF) {
        h->count = c & 0x1F;
        h->length = 1 + h->count;
        return true;
    }
    if (c == 0xCA || c == 0xCB || (c >= 0xCC && c <= 0xD3)) {
        // The integer codes come in two runs of four with widths 1, 2, 4 and 8: 0xCD gives 1 % 4 =
        // 1, so 2 bytes, and 0xD3 gives 7 % 4 = 3, so 8.
        h->length = 1 + (c == 0xCA ? 4 : c == 0xCB ? 8 : size_t{1} << ((c - 0xCC) % 4));
        return true;
    }
    if (c >= 0xD4 && c <= 0xD8) {
        // One code byte, one type byte and 1 to 16 data bytes: 0xD6 takes 2 + 4 = 6.
        h->length = 2 + (size_t{1} << (c - 0xD4));
        return true;
    }
    return sizedHead(s, at, h);
}

// Moves `*at` past `count` objects, nested ones included, without recursion.
bool skip(const BKByteSource& s, uint64_t* at, uint64_t count) {
    // The count is what is still to be passed at all depths: a map of 2 pairs takes itself off and
    // adds 4.
    while (count > 0) {
        Head h;
        // readHead() has shown that the position lies below the size, so the subtraction cannot
        // wrap.
        if (!readHead(s, *at, &h) || h.length > s.size - *at)
            return false;
        *at += h.length;
        count = count - 1 + h.children;
        // Also stops a header announcing billions of elements in a short body at once.
        if (count > s.size - *at)  // every object takes a byte at least
            return false;
    }
    return true;
}

// Whether the object at `at` is a raw holding exactly `text`.
bool isRaw(const BKByteSource& s, uint64_t at, const char* text, size_t length) {
    Head h;
    if (!readHead(s, at, &h) || h.children != 0 || h.count != length)
        return false;
    bool raw = (h.code >= 0xA0 && h.code <= 0xBF) || (h.code >= 0xD9 && h.code <= 0xDB);
    // Room for the longer of the two keys, 11 bytes.
    uint8_t bytes[16];
    // The text is the tail of the object, whichever header form it has: an 11-byte 0xD9 raw at 5
    // has length 13, so the text starts at 5 + 13 - 11 = 7.
    uint64_t start = at + h.length - length;
    return raw && length <= sizeof bytes && start + length <= s.size &&
           s.read(s.context, start, bytes, length) && std::memcmp(bytes, text, length) == 0;
}

bool isMap(const Head& h) {
    return (h.code >= 0x80 && h.code <= 0x8F) || h.code == 0xDE || h.code == 0xDF;
}

// The "bundle_info" map at `at`: its end, unless it holds a token already.
bool findMapEnd(const BKByteSource& s, uint64_t at, const Head& map, uint64_t* end) {
    uint64_t p = at + map.length;
    for (uint64_t i = 0; i < map.count; ++i) {
        // Only this map's own keys are compared; the skip passes key and value together, so a key
        // inside a nested value does not count.
        if (isRaw(s, p, kTokenKey, sizeof kTokenKey - 1) || !skip(s, &p, 2))
            return false;
    }
    *end = p;
    return true;
}

bool readMemory(const void* context, uint64_t offset, uint8_t* out, size_t length) {
    std::memcpy(out, static_cast<const uint8_t*>(context) + offset, length);
    return true;
}

}  // namespace

void BKTeamTokenEntry::set(const std::string& token) {
    std::lock_guard guard(gEntryMutex);
    // Cleared before the bytes change, so a find() that starts during the rewrite sees no entry.
    gEntryLength.store(0);
    size_t key = sizeof kTokenKey - 1;
    uint8_t header[5];
    size_t headerLength =
        BKMsgPackHeader(kBKMsgPackFixRaw, kBKMsgPackRaw16, kBKMsgPackRaw32, token.size(), header);
    size_t total = 1 + key + headerLength + token.size();
    // An empty token, or one whose entry exceeds the buffer, leaves the length at 0, and bodies
    // then go out unchanged.
    if (token.empty() || total > kEntryCapacity)
        return;
    gEntry[0] = static_cast<uint8_t>(kBKMsgPackFixRaw | key);
    std::memcpy(gEntry + 1, kTokenKey, key);
    std::memcpy(gEntry + 1 + key, header, headerLength);
    std::memcpy(gEntry + 1 + key + headerLength, token.data(), token.size());
    // Stored last: a nonzero length announces bytes that are already complete.
    gEntryLength.store(total);
}

const uint8_t* BKTeamTokenEntry::bytes(size_t* length) {
    *length = gEntryLength.load();
    return gEntry;
}

// Writes the splice only on success. The first "bundle_info" key decides: if its value is not a
// map or has a token, the search ends there.
bool BKTeamTokenEntry::find(const BKByteSource& s, BKTokenSplice* splice) {
    Head top;
    if (gEntryLength.load() == 0 || !readHead(s, 0, &top) || !isMap(top))
        return false;
    uint64_t p = top.length;
    for (uint64_t i = 0; i < top.count; ++i) {
        if (!isRaw(s, p, kBundleKey, sizeof kBundleKey - 1)) {
            if (!skip(s, &p, 2))
                return false;
            continue;
        }
        // Past the key alone, so that the position is the value's header.
        if (!skip(s, &p, 1))
            return false;
        Head map;
        if (!readHead(s, p, &map) || !isMap(map) || !findMapEnd(s, p, map, &splice->insertAt))
            return false;
        splice->headerAt = p;
        splice->headerLength = map.length;
        // One more member can widen the header: 15 members fit a one-byte header, 16 need three.
        // Hence separate lengths for before and after.
        splice->headerLengthAfter = BKMsgPackHeader(kBKMsgPackFixMap, kBKMsgPackMap16,
                                                    kBKMsgPackMap32, map.count + 1, splice->header);
        return true;
    }
    return false;
}

std::string BKTeamTokenEntry::addTo(std::string_view body) {
    // Held from the search to the copy, so that set() cannot change the entry in between.
    std::lock_guard guard(gEntryMutex);
    BKByteSource source{readMemory, body.data(), body.size()};
    BKTokenSplice splice;
    if (!find(source, &splice))
        return std::string(body);
    size_t entryLength = 0;
    const uint8_t* entry = bytes(&entryLength);
    std::string out;
    out.reserve(body.size() + entryLength + splice.headerLengthAfter);
    out.append(body.substr(0, splice.headerAt));
    out.append(reinterpret_cast<const char*>(splice.header), splice.headerLengthAfter);
    // With "bundle_info" first in a small top-level map, its header is at 1 + 12 = 13 and, if one
    // byte long, its members start at 14.
    uint64_t membersAt = splice.headerAt + splice.headerLength;
    out.append(body.substr(membersAt, splice.insertAt - membersAt));
    out.append(reinterpret_cast<const char*>(entry), entryLength);
    out.append(body.substr(splice.insertAt));
    return out;
}

// A strict reader of the beta kit's MessagePack (raw strings, sized numbers, no fixnums) and of
// its ".log" files, for the fake beta-testing service: anything the kit would not write is an
// error, with the offset where reading stopped. A ".log" inside a body (an array32 whose
// entries begin with zlib streams) is read as the array of its entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlfake {

struct BKMsgPackItem {
    enum class Type { Nil, Boolean, Unsigned, Signed, Float, Double, Raw, Array, Map };
    Type type = Type::Nil;
    uint8_t code = 0;  // the type byte it was read from
    bool boolean = false;
    uint64_t unsignedValue = 0;
    int64_t signedValue = 0;
    double doubleValue = 0;
    std::string raw;  // strings and data alike
    // Array elements; for a map, keys and values alternating.
    std::vector<BKMsgPackItem> elements;

    // The value under a raw key of a map; nullptr when absent.
    const BKMsgPackItem* find(const std::string& key) const;
};

struct BKLogEntryRecord {
    std::string message;
    uint32_t time = 0;
};

class BKMsgPackReader {
  public:
    static constexpr size_t kMaximumDepth = 512;
    static constexpr size_t kMaximumLogBytes = 64u << 20;

    // Exactly one value filling all of `bytes`.
    static std::optional<BKMsgPackItem> read(const uint8_t* bytes, size_t length,
                                             std::string* error = nullptr);
    // One value at `*offset`, which moves past it.
    static std::optional<BKMsgPackItem> readOne(const uint8_t* bytes, size_t length, size_t* offset,
                                                std::string* error = nullptr);
    // A ".log": 0xDD and the entry count, zlib streams, then the uncompressed rest; every
    // entry a map of "Message" (raw) then "Time" (0xCE), and exactly the announced count.
    static std::optional<std::vector<BKLogEntryRecord>> readLog(const uint8_t* bytes, size_t length,
                                                                std::string* error = nullptr);
    // The entry bytes of a ".log" after its header: the streams inflated, the rest as it is.
    static std::optional<std::string> logEntryBytes(const uint8_t* bytes, size_t length,
                                                    std::string* error = nullptr);
};

}  // namespace vlfake

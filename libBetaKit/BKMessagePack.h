// BKMessagePack: packs the kit's objects (dictionaries, arrays, strings, numbers, data, null,
// pre-packed bytes) into MessagePack for event and answer payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libBetaKit/BKPackBuffer.h"
#include "libBetaKit/BKValue.h"

class BKMessagePack {
  public:
    // Packs a dictionary (or array) into a fresh buffer of capacity 5; nothing for nil,
    // for the wrong kind, or when no byte could be written.
    std::optional<std::vector<uint8_t>> convertDictionary(const BKValue& dictionary);
    std::optional<std::vector<uint8_t>> convertArray(const BKValue& array);
    // A map of `entries` in the order given, where a dictionary packs in its slot order.
    std::optional<std::vector<uint8_t>> convertEntries(
        const std::vector<std::pair<std::string, BKValue>>& entries);

    bool packObject(const BKValue& object);
    bool packNSArray(const BKValue& array);
    bool packNSDictionary(const BKValue& dictionary);
    bool packNSNumber(const BKNumber& number);
    bool packNSString(const std::string& string);
    bool packNSData(const std::vector<uint8_t>& data);
    bool packNSNull();
    bool packTFMsgPack(const std::vector<uint8_t>& packed);

    // The buffer, as the packer's three fields.
    const uint8_t* raw_data() const { return buffer_.start; }
    uint64_t raw_data_idx() const { return buffer_.position; }
    uint64_t current_length() const { return buffer_.capacity; }

    void reset() { buffer_.release(); }

  private:
    std::optional<std::vector<uint8_t>> convert(const BKValue& object);

    BKPackBuffer buffer_;
};

// BetaKitJSONDecoder: the kit's JSON reader. Builds BetaKitJKArray and BetaKitJKDictionary
// values straight from the input, interns strings and numbers through its cache, and reports
// the first fault with its byte offset and line ("JXAtIndexKey", "JXLineNumberKey").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "libBetaKit/BKValue.h"
#include "libBetaKit/JXScanner.h"
#include "libBetaKit/JXTokenCache.h"
#include "platform/foundation/Error.h"

class BetaKitJSONDecoder {
  public:
    // Nesting deeper than this is a parse error, well before the stack could run out.
    static constexpr size_t kMaximumDepth = 512;

    // Options above 15 are a programming error.
    explicit BetaKitJSONDecoder(uint32_t parseOptions = 0);

    // The top-level array or dictionary, immutable; nil with the first error otherwise.
    BKValue objectWithUTF8String(const char* bytes, size_t length, pf::Error* error = nullptr);
    BKValue objectWithData(const std::vector<uint8_t>& data, pf::Error* error = nullptr);
    BKValue objectWithString(std::string_view text, pf::Error* error = nullptr) {
        return objectWithUTF8String(text.data(), text.size(), error);
    }
    // The same with mutable arrays and dictionaries.
    BKValue mutableObjectWithUTF8String(const char* bytes, size_t length,
                                        pf::Error* error = nullptr);
    BKValue mutableObjectWithData(const std::vector<uint8_t>& data, pf::Error* error = nullptr);

    BKValue parseUTF8String(const char* bytes, size_t length, pf::Error* error = nullptr) {
        return objectWithUTF8String(bytes, length, error);
    }
    BKValue parseJSONData(const std::vector<uint8_t>& data, pf::Error* error = nullptr) {
        return objectWithData(data, error);
    }

    void clearCache() { cache_->clear(); }
    uint32_t parseOptions() const { return options_; }

  private:
    BKValue parse(const char* bytes, size_t length, bool mutableCollections, pf::Error* error);

    uint32_t options_;
    std::unique_ptr<JXTokenCache> cache_;
};

// The JSON coder's convenience entry points: one call reads or writes a whole document with a
// fresh decoder or serializer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libBetaKit/BKValue.h"
#include "libBetaKit/BetaKitJKSerializer.h"
#include "platform/foundation/Error.h"

// Groups static calls by what they read or write: text or bytes in, a string or a collection out.
// There is no instance state, so calls need no order and nothing carries over from one document to
// the next. Options default to 0 and the error pointer to null, which lets a caller pass just the
// input.
struct NSString_BetaKit_JSONCodecDeserializing {
    static BKValue objectFromJSONString(std::string_view text, uint32_t parseOptions = 0,
                                        pf::Error* error = nullptr);
    // Takes the same arguments as objectFromJSONString but goes through the decoder's mutable
    // entry point.
    static BKValue mutableObjectFromJSONString(std::string_view text, uint32_t parseOptions = 0,
                                               pf::Error* error = nullptr);
};

// The same pair for a document held as bytes; the vector is taken by reference and not changed.
struct NSData_BetaKit_JSONCodecDeserializing {
    static BKValue objectFromJSONData(const std::vector<uint8_t>& data, uint32_t parseOptions = 0,
                                      pf::Error* error = nullptr);
    static BKValue mutableObjectFromJSONData(const std::vector<uint8_t>& data,
                                             uint32_t parseOptions = 0, pf::Error* error = nullptr);
};

struct NSString_BetaKit_JSONCodecSerializing {
    // The result is nullopt when the serializer yields no text, so callers must test it before
    // use. The quote flag selects the encode number handed to the serializer.
    static std::optional<std::vector<uint8_t>> JSONData(const std::string& string,
                                                        uint32_t options = 0,
                                                        bool includeQuotes = true,
                                                        pf::Error* error = nullptr);
    static std::optional<std::string> JSONString(const std::string& string, uint32_t options = 0,
                                                 bool includeQuotes = true,
                                                 pf::Error* error = nullptr);
};

// Arrays and dictionaries share one form: the object must be one or the other.
struct NSArray_BetaKit_JSONCodecSerializing {
    // The formatter is passed on to the serializer; left out, it is an empty one that lives until
    // the call returns.
    static std::optional<std::vector<uint8_t>> JSONData(
        const BKValue& collection, uint32_t options = 0,
        const BKUnsupportedClassFormatter& delegate = {}, pf::Error* error = nullptr);
    static std::optional<std::string> JSONString(const BKValue& collection, uint32_t options = 0,
                                                 const BKUnsupportedClassFormatter& delegate = {},
                                                 pf::Error* error = nullptr);
};

using NSDictionary_BetaKit_JSONCodecSerializing = NSArray_BetaKit_JSONCodecSerializing;

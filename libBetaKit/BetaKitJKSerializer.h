// BetaKitJKSerializer: the kit's JSON writer, compact or pretty printed, with a cache that
// copies the output of an object met again and an optional formatter for unsupported objects.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "libBetaKit/BKValue.h"
#include "platform/foundation/Error.h"

inline constexpr const char* kJXErrorDomain = "JXErrorDomain";

enum JXSerializeOption : uint32_t {
    JXSerializeOptionNone = 0,
    JXSerializeOptionPretty = 1,
    JXSerializeOptionEscapeUnicode = 2,
    JXSerializeOptionEscapeForwardSlashes = 16,
};

enum JXEncodeOption : uint32_t {
    JXEncodeOptionAsData = 1,
    JXEncodeOptionAsString = 2,
    JXEncodeOptionAsTypeMask = 7,
    JXEncodeOptionCollectionObj = 8,
    JXEncodeOptionStringObj = 16,
    JXEncodeOptionStringObjTrimQuotes = 32,
};

// Turns an object the writer does not support into one it does; nil fails the encoding.
using BKUnsupportedClassFormatter = std::function<BKValue(const BKValue& object)>;

class BetaKitJKSerializer {
  public:
    // The UTF-8 output, or nullopt with the first error (domain "JXErrorDomain", code -1).
    // Both encode types give the same bytes; the type only has to be data (1) or string (2).
    static std::optional<std::string> serializeObject(const BKValue& object,
                                                      uint32_t serializeOptions,
                                                      uint32_t encodeOption,
                                                      const BKUnsupportedClassFormatter& delegate,
                                                      pf::Error* error);

    std::optional<std::string> serialize(const BKValue& object, uint32_t serializeOptions,
                                         uint32_t encodeOption,
                                         const BKUnsupportedClassFormatter& delegate,
                                         pf::Error* error);

    // The repeat cache changes speed only; tests turn it off to compare outputs.
    void setRepeatCacheEnabled(bool enabled) { repeatCacheEnabled_ = enabled; }

  private:
    bool busy_ = false;
    bool repeatCacheEnabled_ = true;
};

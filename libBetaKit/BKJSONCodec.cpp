// Convenience entry points of the JSON coder.
#include "libBetaKit/BKJSONCodec.h"

#include "libBetaKit/BetaKitJSONDecoder.h"

namespace {

// Each entry point builds a decoder or calls the serializer for a single call, hands the caller's
// options and error pointer through, and keeps nothing afterwards. Reading takes text or bytes and
// has a plain and a mutable variant. Writing gets text from the serializer, and the byte variants
// pass it through one helper that copies it into a vector. The helper keeps a missing result
// missing, so a failure never turns into an empty vector.
std::optional<std::vector<uint8_t>> toData(std::optional<std::string> text) {
    if (!text) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(text->begin(), text->end());
}

}  // namespace

BKValue NSString_BetaKit_JSONCodecDeserializing::objectFromJSONString(std::string_view text,
                                                                      uint32_t parseOptions,
                                                                      pf::Error* error) {
    return BetaKitJSONDecoder(parseOptions).objectWithString(text, error);
}

BKValue NSString_BetaKit_JSONCodecDeserializing::mutableObjectFromJSONString(std::string_view text,
                                                                             uint32_t parseOptions,
                                                                             pf::Error* error) {
    // A default-constructed string_view has a null data pointer; the empty literal replaces it, so
    // the decoder gets a valid pointer together with length 0.
    return BetaKitJSONDecoder(parseOptions)
        .mutableObjectWithUTF8String(text.data() ? text.data() : "", text.size(), error);
}

BKValue NSData_BetaKit_JSONCodecDeserializing::objectFromJSONData(const std::vector<uint8_t>& data,
                                                                  uint32_t parseOptions,
                                                                  pf::Error* error) {
    return BetaKitJSONDecoder(parseOptions).objectWithData(data, error);
}

BKValue NSData_BetaKit_JSONCodecDeserializing::mutableObjectFromJSONData(
    const std::vector<uint8_t>& data, uint32_t parseOptions, pf::Error* error) {
    return BetaKitJSONDecoder(parseOptions).mutableObjectWithData(data, error);
}

std::optional<std::vector<uint8_t>> NSString_BetaKit_JSONCodecSerializing::JSONData(
    const std::string& string, uint32_t options, bool includeQuotes, pf::Error* error) {
    // The encode number carries both the quote choice and the output form. Leaving out the quotes
    // adds 32 (17 becomes 49), and the text form in JSONString is one higher in either case (18
    // and 50). Keep the two methods in step when changing either.
    uint32_t encode = includeQuotes ? 17 : 49;
    return toData(
        BetaKitJKSerializer::serializeObject(BKValue::string(string), options, encode, {}, error));
}

std::optional<std::string> NSString_BetaKit_JSONCodecSerializing::JSONString(
    const std::string& string, uint32_t options, bool includeQuotes, pf::Error* error) {
    // Same choice as in JSONData, with the numbers of the text form; the serializer's string is
    // returned without the copy into bytes.
    uint32_t encode = includeQuotes ? 18 : 50;
    return BetaKitJKSerializer::serializeObject(BKValue::string(string), options, encode, {},
                                                error);
}

std::optional<std::vector<uint8_t>> NSArray_BetaKit_JSONCodecSerializing::JSONData(
    const BKValue& collection, uint32_t options, const BKUnsupportedClassFormatter& delegate,
    pf::Error* error) {
    // Collections have no quote choice, so the number is fixed: 9 for bytes here, 10 for text
    // below. Only here does the caller's formatter reach the serializer; the string methods pass
    // an empty one.
    return toData(BetaKitJKSerializer::serializeObject(collection, options, 9, delegate, error));
}

std::optional<std::string> NSArray_BetaKit_JSONCodecSerializing::JSONString(
    const BKValue& collection, uint32_t options, const BKUnsupportedClassFormatter& delegate,
    pf::Error* error) {
    return BetaKitJKSerializer::serializeObject(collection, options, 10, delegate, error);
}

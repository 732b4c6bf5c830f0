// BetaKitJSONDecoder: the top level, arrays and dictionaries over the scanner's tokens.
#include "libBetaKit/BetaKitJSONDecoder.h"

#include "libBetaKit/BKRaise.h"
#include "libBetaKit/BetaKitJKArray.h"
#include "libBetaKit/BetaKitJKDictionary.h"

namespace {

// Builds BKValue trees from JSON text in one recursive descent. A decoder call makes a fresh
// Parser, which asks the scanner for tokens, turns scalars into values through the token cache and
// recurses for nested arrays and dictionaries. Finished values wait on stacks shared by the whole
// nesting; a container notes the stack height when it opens, takes what lies above it when it
// closes and cuts the stacks back. An empty BKValue means failure, and the scanner keeps the first
// error for the caller. The cache belongs to the decoder and outlives a single parse.
bool isValueToken(JXTokenType t) {
    return t == JXTokenTypeNumber || t == JXTokenTypeString || t == JXTokenTypeObjectBegin ||
           t == JXTokenTypeArrayBegin || t == JXTokenTypeTrue || t == JXTokenTypeFalse ||
           t == JXTokenTypeNull;
}

// State of one parse. It borrows the input bytes and the cache, so both must outlive it.
class Parser {
  public:
    Parser(const uint8_t* bytes, size_t length, uint32_t options, JXTokenCache& cache,
           bool mutableCollections)
        : scanner_(bytes, length, options),
          length_(length),
          options_(options),
          cache_(cache),
          mutable_(mutableCollections) {}

    BKValue parseTopLevel();
    const std::optional<pf::Error>& error() const { return scanner_.firstError(); }

  private:
    BKValue parseValue(const JXParseToken& token, size_t depth);
    BKValue parseArray(size_t depth);
    BKValue parseDictionary(size_t depth);
    bool parsePair(const JXParseToken& keyToken, size_t depth);
    BKValue cachedObject(const JXParseToken& token);
    void expected(const char* first, const char* second, const char* third,
                  const JXParseToken& token);
    // False, with an error recorded, when a container at this depth may not be opened. The
    // outermost container has depth 1, so 512 levels pass and the 513th fails.
    bool enter(size_t depth);

    JXScanner scanner_;
    size_t length_;
    uint32_t options_;
    JXTokenCache& cache_;
    bool mutable_;
    // Shared by all open containers. Address it by index: a nested push can reallocate the vector
    // and would invalidate iterators.
    std::vector<BKValue> objects_;  // the object stack: values, and keys beside them
    std::vector<BKValue> keys_;
    // Parallel to keys_: the two are pushed and cut back together, so one index serves both.
    std::vector<size_t> keyHashes_;
};

BKValue Parser::parseTopLevel() {
    BKValue result;
    if (length_ > 0) {
        scanner_.skipWhitespace();
        JXParseToken token;
        // Checked on the raw byte before any token is read, so a top-level scalar such as 12 gets
        // this message and not one about its own syntax.
        if (!scanner_.atEnd() && scanner_.peek() != '[' && scanner_.peek() != '{') {
            scanner_.beginToken();
            scanner_.error("Expected either '[' or '{'.");
        } else if (scanner_.next(token)) {
            result = parseValue(token, 0);
        }
    }
    // The scanner drops an error that follows another, so the messages here are fallbacks. With
    // length 0 nothing has been scanned: the end-of-buffer message is recorded and the general one
    // after it has no effect.
    if (!result) {
        if (scanner_.atEnd()) {
            scanner_.error("Reached the end of the buffer.");
        }
        scanner_.error("Unable to parse JSON.");
        return {};
    }
    scanner_.skipWhitespace();
    if (!scanner_.atEnd() && !(options_ & JXParseOptionPermitTextAfterValidJSON)) {
        // Moves the reported position to the first leftover byte; without it the error would point
        // at the last token read.
        scanner_.beginToken();
        scanner_.error(
            "A valid JSON object was parsed but there were additional non-white-space characters "
            "remaining.");
        return {};
    }
    return result;
}

bool Parser::enter(size_t depth) {
    if (depth > BetaKitJSONDecoder::kMaximumDepth) {
        scanner_.error("Nesting deeper than 512 levels is not supported.");
        return false;
    }
    return true;
}

BKValue Parser::cachedObject(const JXParseToken& token) {
    // The empty string bypasses the cache and uses the shared value.
    if (token.valueType == JXValueTypeString && token.valueLength == 0) {
        return BKValue::emptyString();
    }
    ptrdiff_t bucket;
    // On a miss, find leaves in bucket the place that store needs below, so no other cache call
    // may come between them.
    BKValue object =
        cache_.find(token.hash, token.valueBytes, token.valueLength, token.valueType, &bucket);
    if (object) {
        return object;
    }
    switch (token.valueType) {
        case JXValueTypeString:
            object = BKValue::string(
                std::string(reinterpret_cast<const char*>(token.valueBytes), token.valueLength));
            break;
        case JXValueTypeLongLong:
            object = BKValue::ofLongLong(token.longLongValue);
            break;
        case JXValueTypeUnsignedLongLong:
            // Non-negative integers arrive unsigned and become signed when they fit: 5 is stored
            // as a long long, while 9223372036854775808, one above INT64_MAX, stays unsigned.
            object = token.unsignedLongLongValue > INT64_MAX
                         ? BKValue::ofUnsignedLongLong(token.unsignedLongLongValue)
                         : BKValue::ofLongLong(static_cast<int64_t>(token.unsignedLongLongValue));
            break;
        case JXValueTypeDouble:
            object = BKValue::ofDouble(token.doubleValue);
            break;
    }
    cache_.store(bucket, object, token.hash, token.valueBytes, token.valueLength, token.valueType);
    return object;
}

// Turns a token that starts a value into that value, reading on to the closing bracket for a
// container. JSON null yields BKValue::null(), which is distinct from the empty BKValue that tells
// the callers to stop.
BKValue Parser::parseValue(const JXParseToken& token, size_t depth) {
    switch (token.type) {
        case JXTokenTypeNumber:
        case JXTokenTypeString:
            return cachedObject(token);
        case JXTokenTypeTrue:
            return BKValue::boolean(true);
        case JXTokenTypeFalse:
            return BKValue::boolean(false);
        case JXTokenTypeNull:
            return BKValue::null();
        case JXTokenTypeArrayBegin:
            return parseArray(depth + 1);
        case JXTokenTypeObjectBegin:
            return parseDictionary(depth + 1);
        default:
            return {};
    }
}

// "Expected a value or a ']', not 'x'": what the state allows, then the offending token.
void Parser::expected(const char* first, const char* second, const char* third,
                      const JXParseToken& token) {
    // A nullptr argument means that the choice is not allowed in the current state. At least one
    // must be given, since allowed[0] is read unconditionally. After a pair the first is nullptr,
    // which gives "a comma or a '}'".
    const char* allowed[3];
    int n = 0;
    for (const char* a : {first, second, third}) {
        if (a) {
            allowed[n++] = a;
        }
    }
    std::string list = allowed[0];
    if (n == 2) {
        list += std::string(" or ") + allowed[1];
    } else if (n == 3) {
        list += std::string(", ") + allowed[1] + ", or " + allowed[2];
    }
    std::string text = scanner_.tokenText(token);
    scanner_.error("Expected " + list + ", not '" + text + (n == 3 ? "" : "'"));
}

// Reads elements up to the matching bracket. For [1,[2,3]] the outer base is 0 and 1 is pushed;
// the inner base is 1, and 2 and 3 are pushed above it. The inner bracket takes those two, cuts
// the stack back to 1 and returns an array, which the outer loop pushes as its second element.
BKValue Parser::parseArray(size_t depth) {
    if (!enter(depth)) {
        return {};
    }
    enum { Start, AfterValue, AfterComma } state = Start;
    size_t base = objects_.size();
    JXParseToken token;
    // When next() fails the scanner has already recorded why, so the loop just ends and the
    // cleanup below runs.
    while (scanner_.next(token)) {
        if (isValueToken(token.type)) {
            if (state == AfterValue) {
                scanner_.error("Unexpected value.");
                break;
            }
            BKValue value = parseValue(token, depth);
            if (!value) {
                break;
            }
            objects_.push_back(std::move(value));
            state = AfterValue;
        } else if (token.type == JXTokenTypeComma) {
            if (state != AfterValue) {
                scanner_.error("Unexpected ','.");
                break;
            }
            state = AfterComma;
        } else if (token.type == JXTokenTypeArrayEnd) {
            // Start is accepted here, so [] is an empty array, but [1,] is refused because a comma
            // must be followed by a value.
            if (state == AfterComma) {
                scanner_.error("Unexpected ']'.");
                break;
            }
            std::vector<BKValue> elements(std::make_move_iterator(objects_.begin() + base),
                                          std::make_move_iterator(objects_.end()));
            // Moving the elements out leaves emptied slots behind; they must go before returning,
            // or the enclosing array would count them as its own.
            objects_.resize(base);
            return BKValue(BetaKitJKArray::make(std::move(elements), mutable_));
        } else {
            expected(state == AfterValue ? nullptr : "a value",
                     state == AfterValue ? "a comma" : nullptr,
                     state == AfterComma ? nullptr : "a ']'", token);
            break;
        }
    }
    // Failures leave through here, so the stack has its entry height again whatever was pushed.
    objects_.resize(base);
    return {};
}

// Reads the colon and the value after a key, then pushes hash, key and value. Nothing is pushed
// until the value has parsed, so a failure leaves no half pair on the stacks.
bool Parser::parsePair(const JXParseToken& keyToken, size_t depth) {
    // The key first: the next token may reuse the buffer an escaped key was decoded into.
    BKValue key = cachedObject(keyToken);
    JXParseToken token;
    if (!scanner_.next(token)) {
        return false;
    }
    if (token.type != JXTokenTypeSeparator) {
        scanner_.error("Expected ':'.");
        return false;
    }
    if (!scanner_.next(token)) {
        return false;
    }
    if (!isValueToken(token.type)) {
        expected("a value", nullptr, nullptr, token);
        return false;
    }
    BKValue value = parseValue(token, depth);
    if (!value) {
        return false;
    }
    // This is the hash of the key object, not the token hash used for the cache. It is taken
    // before the key is moved away.
    keyHashes_.push_back(key.hash());
    keys_.push_back(std::move(key));
    objects_.push_back(std::move(value));
    return true;
}

BKValue Parser::parseDictionary(size_t depth) {
    if (!enter(depth)) {
        return {};
    }
    enum { Start, AfterPair, AfterComma } state = Start;
    // Two bases are needed because objects_ also holds array elements. In [7,{"a":1}] the
    // dictionary opens with no keys waiting but with 7 already on objects_, so the bases are 0 and
    // 1.
    size_t base = keys_.size(), objectBase = objects_.size();
    JXParseToken token;
    bool failed = false;
    while (!failed && scanner_.next(token)) {
        if (token.type == JXTokenTypeString) {
            if (state == AfterPair) {
                scanner_.error("Unexpected string.");
                break;
            }
            // On failure the state set next no longer matters, because failed ends the loop.
            failed = !parsePair(token, depth);
            state = AfterPair;
        } else if (token.type == JXTokenTypeComma) {
            if (state != AfterPair) {
                scanner_.error("Unexpected ','.");
                break;
            }
            state = AfterComma;
        } else if (token.type == JXTokenTypeObjectEnd) {
            if (state == AfterComma) {
                scanner_.error("Unexpected '}'.");
                break;
            }
            // Counts pairs as written, repeated keys included, so the capacity covers the number
            // of addEntry calls. Pairs are added in input order.
            size_t count = keys_.size() - base;
            auto dictionary =
                BetaKitJKDictionary::make(BetaKitJKDictionary::capacityForCount(count), mutable_);
            for (size_t i = 0; i < count; ++i) {
                dictionary->addEntry(keyHashes_[base + i], std::move(keys_[base + i]),
                                     std::move(objects_[objectBase + i]));
            }
            keys_.resize(base);
            keyHashes_.resize(base);
            objects_.resize(objectBase);
            return BKValue(dictionary);
        } else {
            expected(state == AfterPair ? nullptr : "a \"STRING\"",
                     state == AfterPair ? "a comma" : nullptr,
                     state == AfterComma ? nullptr : "a '}'", token);
            break;
        }
    }
    keys_.resize(base);
    keyHashes_.resize(base);
    objects_.resize(objectBase);
    return {};
}

}  // namespace

BetaKitJSONDecoder::BetaKitJSONDecoder(uint32_t parseOptions)
    : options_(parseOptions), cache_(std::make_unique<JXTokenCache>()) {
    // Raised at construction, so later parses can use options_ without checking it again.
    if (parseOptions > JXParseOptionValidFlags) {
        BKRaise(kBKInvalidArgumentException, "Invalid parse options.");
    }
}

BKValue BetaKitJSONDecoder::parse(const char* bytes, size_t length, bool mutableCollections,
                                  pf::Error* error) {
    // NULL is refused even with length 0. Empty input needs a real pointer and then ends in an
    // ordinary parse error.
    if (bytes == nullptr) {
        BKRaise(kBKInvalidArgumentException, "The string argument is NULL.");
    }
    Parser parser(reinterpret_cast<const uint8_t*>(bytes), length, options_, *cache_,
                  mutableCollections);
    BKValue result = parser.parseTopLevel();
    // The error argument is written on failure and left alone on success, so callers should test
    // the result and not the error.
    if (!result && parser.error()) {
        pf::setError(error, *parser.error());
    }
    return result;
}

BKValue BetaKitJSONDecoder::objectWithUTF8String(const char* bytes, size_t length,
                                                 pf::Error* error) {
    return parse(bytes, length, false, error);
}

BKValue BetaKitJSONDecoder::objectWithData(const std::vector<uint8_t>& data, pf::Error* error) {
    static const char empty = 0;
    // data() of an empty vector may be null, which parse would treat as a programming error. The
    // address of a static byte turns that case into the parse error for empty input; the byte
    // itself is not read, since the length is 0.
    const char* bytes = data.empty() ? &empty : reinterpret_cast<const char*>(data.data());
    return parse(bytes, data.size(), false, error);
}

BKValue BetaKitJSONDecoder::mutableObjectWithUTF8String(const char* bytes, size_t length,
                                                        pf::Error* error) {
    return parse(bytes, length, true, error);
}

BKValue BetaKitJSONDecoder::mutableObjectWithData(const std::vector<uint8_t>& data,
                                                  pf::Error* error) {
    static const char empty = 0;
    // Same substitution for an empty vector as in objectWithData.
    const char* bytes = data.empty() ? &empty : reinterpret_cast<const char*>(data.data());
    return parse(bytes, data.size(), true, error);
}
